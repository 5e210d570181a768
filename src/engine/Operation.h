#pragma once
// TOperationEngine: lays a file into a picture's pixels as a hidden record and
// reads it back. It owns the slot walk (which red, green or blue value carries
// the next bit), the header bit permutation drawn from the passphrase's
// keystream, and the record itself: NameLength, StoredName, DataSize (signed
// 32-bit, little-endian), StoredData. docs/FORMAT.md describes the format.
//
// The desktop program keeps one engine for the whole run (TOperationForm owns
// it); korvanta-cli makes one per command. Calling order, as for a hide:
//   keystream.init_PRNG(passphrase); engine.StartWalk(bitmap);
//   engine.EmbedFile(bitmap, keystream, host, path); keystream.Close_PRNG();
// and for a reveal the same with ExtractFile (or ReadRecordHeader followed by
// ExtractContent, for callers that decide between the two).
//
// The walk operations (NextSlot, WriteSlotBit, ReadSlotBit, EmbedByte,
// ExtractByte) work through the bitmap's per-pixel colour access, one
// read-modify-store per bit; they define what a hidden bit is. EmbedFile and
// ExtractFile give bit-identical results much faster: 24/32-bit pictures are
// walked in their pixel buffer, palette pictures through cached nearest-colour
// lookups, everything else through the per-pixel access. The same record
// operations also work on the rows of a 24-bit BMP file in memory (TBgrRows),
// so that korvanta-cli need not decode such a file.
//
// Positions are 32-bit, so every slot of every picture that TBitmap accepts
// is reachable; within 21845 x 65536 pixels they are the slots that 16-bit
// positions reach.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "keys/PRNG.h"
#include "platform/Bitmap.h"
#include "platform/Gauge.h"

namespace korvanta {

// p[1..8] kept as Position[0..7]: Position[k - 1] is the bit position (1 = most
// significant, 8 = least) to which the bit at position k moves.
struct TBitPermutation {
    std::array<std::uint8_t, 8> Position{};
    friend bool operator==(const TBitPermutation&, const TBitPermutation&) = default;
};

// The longest name a record carries: a reader takes a longer NameLength as 8.
inline constexpr int kMaxStoredNameLength = 12;
// The largest header: length byte, 12 name bytes, 4 size bytes.
inline constexpr int kMaxHeaderBytes = 17;

inline constexpr char kHidingStatus[] = "Sedang menyembunyikan data dalam citra";

// Capacity C = (W x H x 3) div 8 whole bytes. TBitmap's pixel cap keeps the
// product inside 32 bits.
std::int32_t CapacityOf(int width, int height);
std::int32_t CapacityOf(const TBitmap& bitmap);
// Whether a file of size bytes may be hidden: size <= C - 17.
bool FitsForHiding(std::int64_t size, const TBitmap& bitmap);

// The name stored for a file name (no directory): names of at most 12 bytes
// unchanged; longer ones keep their first 8 bytes up to the last "." among
// them, then their own extension (from the last "." on); when the extension is
// so long that this still exceeds 12 bytes, the stem is cut to make 12 bytes,
// and an extension longer than 12 bytes alone is cut to 12. No cut splits a
// UTF-8 character.
std::string ShortenStoredName(std::string_view name);

// The run-time generator behind the fallback size: a 32-bit linear
// congruential generator whose state starts at 0 and lives for the program run.
class TFallbackSizeGenerator {
public:
    // One draw from 0 to n - 1 (0 when n <= 0).
    std::int32_t Draw(std::int32_t n);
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

// The pixel rows of a 24-bit picture held outside a TBitmap, such as the rows
// of a BMP file in memory: blue, green, red per pixel, row y at TopRow +
// y x Stride (Stride is negative for a file's bottom-up rows). The record
// operations lay and read exactly the bits on them that they would on a
// 24-bit TBitmap of the same pixels; the bytes are changed in place.
struct TBgrRows {
    std::uint8_t* TopRow = nullptr;
    std::ptrdiff_t Stride = 0;
    int Width = 0;
    int Height = 0;
};

class TSlotAccess;

class TOperationEngine {
public:
    // The fallback generator must outlive the engine; by default the program's.
    explicit TOperationEngine(TFallbackSizeGenerator& fallback = ProgramFallbackSizeGenerator());

    // --- the slot walk ---
    void StartWalk(const TBitmap& bitmap);
    void NextSlot();
    struct TSlotPixel {
        std::uint32_t X;
        std::uint32_t Channel;  // 0 red, 1 green, 2 blue
    };
    static TSlotPixel SlotToPixel(std::uint32_t slot);
    // Bit 1 writes a one, anything else a zero. Outside the picture nothing changes.
    static void WriteSlotBit(TBitmap& bitmap, std::uint32_t row, std::uint8_t bit, std::uint32_t slot);
    // Outside the picture every bit reads as 1.
    static std::uint8_t ReadSlotBit(const TBitmap& bitmap, std::uint32_t row, std::uint32_t slot);
    void EmbedByte(TBitmap& bitmap, std::uint8_t value);
    std::uint8_t ExtractByte(const TBitmap& bitmap);

    std::int32_t SlotsPerRow() const { return SlotsPerRow_; }
    std::int32_t SlotColumn() const { return SlotColumn_; }
    std::int32_t SlotRow() const { return SlotRow_; }

    // --- the header bit permutation ---
    // Draws exactly one keystream block.
    static TBitPermutation BuildPermutation(TKeystream& keystream);
    static TBitPermutation BuildPermutation(const TKeystreamBlock& block);
    static std::uint8_t PermuteByte(const TBitPermutation& p, std::uint8_t value);
    static std::uint8_t UnpermuteByte(const TBitPermutation& p, std::uint8_t value);

    // --- the record ---
    // Hides the file at sourcePath under the shortened form of its base name.
    // The caller has checked FitsForHiding. Sets the status text to
    // kHidingStatus, runs the gauge from 0 to the size and back to 0. Throws
    // EInOutError naming the file when it cannot be opened or read or changes
    // size meanwhile; the bitmap then holds a partial record.
    void EmbedFile(TBitmap& bitmap, TKeystream& keystream, TProgressHost& host,
                   const std::string& sourcePath);
    // The same for content in memory, stored under the shortened fileName.
    void EmbedFile(TBitmap& bitmap, TKeystream& keystream, TProgressHost& host,
                   std::string_view fileName, std::span<const std::uint8_t> content);

    // Reads the header (keystream blocks for every header byte) and applies the
    // plausibility rules: a NameLength above 12 reads 8 names bytes; a size
    // whose magnitude exceeds C - 16 is replaced by a fallback size.
    TExtractResult ReadRecordHeader(const TBitmap& bitmap, TKeystream& keystream);
    // Reads header.DataSize content bytes following the header. The gauge runs
    // from 0 to DataSize and back to 0; a negative DataSize makes the gauge
    // refuse its range (EInvalidOperation), after the file has been created.
    // Writing errors raise EInOutError naming the file.
    void ExtractContent(const TBitmap& bitmap, TProgressHost& host, const TExtractResult& header,
                        const std::string& targetPath);
    void ExtractContent(const TBitmap& bitmap, TProgressHost& host, TExtractResult& header);

    // Header then content. result receives the header before the content is
    // read, so a caller that catches an error still has the name.
    void ExtractFile(const TBitmap& bitmap, TKeystream& keystream, TProgressHost& host,
                     const std::string& targetPath, TExtractResult& result);
    void ExtractFile(const TBitmap& bitmap, TKeystream& keystream, TProgressHost& host,
                     TExtractResult& result);

    // The same on rows outside a bitmap.
    void StartWalk(const TBgrRows& rows);
    void EmbedFile(const TBgrRows& rows, TKeystream& keystream, TProgressHost& host, std::string_view fileName,
                   std::span<const std::uint8_t> content);
    TExtractResult ReadRecordHeader(const TBgrRows& rows, TKeystream& keystream);
    void ExtractContent(const TBgrRows& rows, TProgressHost& host, TExtractResult& header);

private:
    using TContentReader = std::function<std::size_t(std::uint8_t* buffer, std::size_t size)>;
    using TContentWriter = std::function<void(const std::uint8_t* data, std::size_t size)>;

    void embedRecord(TSlotAccess& access, TKeystream& keystream, TProgressHost& host,
                     std::string_view fileName, std::int32_t dataSize, const TContentReader& read,
                     const std::string& sourceForErrors);
    // Into destination when given (dataSize bytes), else block by block to write.
    void extractContent(const TSlotAccess& access, TProgressHost& host, std::int32_t dataSize,
                        std::uint8_t* destination, const TContentWriter& write);
    void extractToMemory(const TSlotAccess& access, TProgressHost& host, TExtractResult& header);
    TExtractResult readRecordHeader(const TSlotAccess& access, TKeystream& keystream);
    // The walk's next slot as one number, and the walk moved past count slots.
    std::int64_t nextSlotNumber() const;
    void advanceWalk(std::int64_t count);

    std::int32_t SlotsPerRow_ = 0;
    std::int32_t SlotColumn_ = -1;
    std::int32_t SlotRow_ = 0;
    TFallbackSizeGenerator& fallback_;
};

}  // namespace korvanta
