#include "engine/Record.h"

#include <limits>

#include "platform/Bitmap.h"

namespace korvanta {

namespace {

// Length of the longest prefix of text of at most limit bytes that does not
// end inside a UTF-8 character.
std::size_t Utf8Prefix(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit) return text.size();
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
    return cut;
}

}  // namespace

std::int32_t CapacityOf(int width, int height)
{
    return static_cast<std::int32_t>(std::int64_t{width} * height * 3 / 8);
}

std::int32_t CapacityOf(const TBitmap& bitmap) { return CapacityOf(bitmap.Width(), bitmap.Height()); }

std::int64_t LargestHideableSize(std::int32_t capacity) { return std::int64_t{capacity} - kMaxHeaderBytes; }

bool FitsForHiding(std::int64_t size, std::int32_t capacity) { return size <= LargestHideableSize(capacity); }

bool FitsForHiding(std::int64_t size, const TBitmap& bitmap) { return FitsForHiding(size, CapacityOf(bitmap)); }

std::string ShortenStoredName(std::string_view name)
{
    const std::size_t limit = kMaxStoredNameLength;
    if (name.size() <= limit) return std::string(name);
    const std::size_t dot = name.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
    std::string_view stem = name.substr(0, Utf8Prefix(name, kShortNameLength));
    if (const std::size_t stemDot = stem.rfind('.'); stemDot != std::string_view::npos)
        stem = stem.substr(0, stemDot);
    if (ext.size() > limit) {
        ext = ext.substr(0, Utf8Prefix(ext, limit));
        stem = {};
    } else if (stem.size() + ext.size() > limit) {
        stem = stem.substr(0, Utf8Prefix(stem, limit - ext.size()));
    }
    return std::string(stem) + std::string(ext);
}

std::vector<std::uint8_t> EncodeRecordHeader(std::string_view storedName, std::int32_t dataSize)
{
    std::vector<std::uint8_t> header;
    header.reserve(1 + storedName.size() + kSizeFieldBytes);
    header.push_back(static_cast<std::uint8_t>(storedName.size()));
    header.insert(header.end(), storedName.begin(), storedName.end());
    const auto size = static_cast<std::uint32_t>(dataSize);
    for (int i = 0; i < kSizeFieldBytes; ++i) header.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    return header;
}

int NameBytesToRead(int nameLengthRead)
{
    return nameLengthRead > kMaxStoredNameLength ? kShortNameLength : nameLengthRead;
}

std::int32_t DecodeDataSize(const std::array<std::uint8_t, kSizeFieldBytes>& bytes)
{
    std::uint32_t size = 0;
    for (int i = 0; i < kSizeFieldBytes; ++i) size |= std::uint32_t{bytes[static_cast<std::size_t>(i)]} << (8 * i);
    return static_cast<std::int32_t>(size);
}

bool IsPlausibleSize(std::int32_t size, std::int32_t capacity)
{
    const std::int32_t magnitude = size == std::numeric_limits<std::int32_t>::min() ? size : (size < 0 ? -size : size);
    return magnitude <= std::int64_t{capacity} - 16;
}

std::int32_t TFallbackSizeGenerator::Draw(std::int32_t n)
{
    Seed = Seed * 134775813u + 1u;
    if (n <= 0) return 0;
    return static_cast<std::int32_t>((std::uint64_t{Seed} * static_cast<std::uint32_t>(n)) >> 32);
}

TFallbackSizeGenerator& ProgramFallbackSizeGenerator()
{
    static TFallbackSizeGenerator generator;
    return generator;
}

}  // namespace korvanta
