#pragma once
// The hidden record and its rules, in one place: the header's layout
// (NameLength, StoredName, DataSize as signed 32-bit little-endian), the
// shortening of a file's name to its StoredName, the capacity rule a hide
// applies (S <= C - 17), the plausibility rules a reveal applies (a
// NameLength above 12 reads 8 bytes; a size whose magnitude exceeds C - 16 is
// replaced by a fallback size) and the generator behind that fallback.
// docs/FORMAT.md describes the format; TOperationEngine lays and reads it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

class TBitmap;

// The longest name a record carries: a reader takes a longer NameLength as 8.
inline constexpr int kMaxStoredNameLength = 12;
// What a reader takes a NameLength above kMaxStoredNameLength for, and how
// many leading bytes of a long name the shortening keeps.
inline constexpr int kShortNameLength = 8;
// The size field: signed 32-bit, least significant byte first.
inline constexpr int kSizeFieldBytes = 4;
// The largest header: length byte, 12 name bytes, 4 size bytes.
inline constexpr int kMaxHeaderBytes = 1 + kMaxStoredNameLength + kSizeFieldBytes;

// Capacity C = (W x H x 3) div 8 whole bytes. TBitmap's pixel cap keeps the
// result inside 32 bits.
std::int32_t CapacityOf(int width, int height);
std::int32_t CapacityOf(const TBitmap& bitmap);
// The largest file a picture of capacity C takes: C - 17, whatever the name's
// length. Negative when not even an empty file fits.
std::int64_t LargestHideableSize(std::int32_t capacity);
bool FitsForHiding(std::int64_t size, std::int32_t capacity);
bool FitsForHiding(std::int64_t size, const TBitmap& bitmap);

// The name stored for a file name (no directory): names of at most 12 bytes
// unchanged; longer ones keep their first 8 bytes up to the last "." among
// them, then their own extension (from the last "." on); when the extension is
// so long that this still exceeds 12 bytes, the stem is cut to make 12 bytes,
// and an extension longer than 12 bytes alone is cut to 12. No cut splits a
// UTF-8 character.
std::string ShortenStoredName(std::string_view name);

// The header bytes in record order, before permutation: NameLength, the
// name's bytes, DataSize. The name is at most kMaxStoredNameLength bytes.
std::vector<std::uint8_t> EncodeRecordHeader(std::string_view storedName, std::int32_t dataSize);
// How many name bytes follow a NameLength byte as read.
int NameBytesToRead(int nameLengthRead);
std::int32_t DecodeDataSize(const std::array<std::uint8_t, kSizeFieldBytes>& bytes);
// Whether a size read from a picture of capacity C is taken as it is: its
// magnitude, in 32-bit arithmetic, is at most C - 16. The most negative size
// keeps its sign there and so always passes.
bool IsPlausibleSize(std::int32_t size, std::int32_t capacity);

// The run-time generator behind the fallback size: a 32-bit linear
// congruential generator whose state starts at 0 and lives for the program run.
class TFallbackSizeGenerator {
public:
    // One draw from 0 to n - 1 (0 when n <= 0).
    std::int32_t Draw(std::int32_t n);
    // The size that replaces an implausible one: one draw with N = C div 2, plus 1.
    std::int32_t FallbackSize(std::int32_t capacity) { return Draw(capacity / 2) + 1; }
    std::uint32_t Seed = 0;
};
// The process-wide generator, so that the first fallback of a run gives 1.
TFallbackSizeGenerator& ProgramFallbackSizeGenerator();

// What a reveal read. The header is complete before any content is read.
struct TExtractResult {
    std::string StoredName;
    int NameLengthRead = 0;        // the length byte as unpermuted, before the > 12 rule
    std::int32_t SizeRead = 0;     // DataSize as read; may be negative
    std::int32_t DataSize = 0;     // SizeRead, or the fallback size when that was implausible
    bool UsedFallback = false;
    std::vector<std::uint8_t> Content;  // filled only when the content goes to memory
};

}  // namespace korvanta
