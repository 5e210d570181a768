/*
 * Recognises and writes the fixed headers at the front of a BMP file, doing arithmetic on bytes in
 * memory and no file access. One direction checks header bytes against the file's size and yields
 * a layout only for plain uncompressed 24- or 32-bit bottom-up pictures. The other turns a set of
 * header fields into bytes, deriving the data offset first and the file size from it, so the
 * stored sizes agree with each other.
 */
#include "platform/BmpLayout.h"

#include "platform/LittleEndian.h"

namespace korvanta::bmp {

// An empty result means only that the picture is not of this plain kind; a palette or top-down
// file may still be a valid BMP.
std::optional<TPlainLayout> FindPlainLayout(std::span<const std::uint8_t> headers, std::uint64_t fileSize)
{
    // Must come first, since the fixed-offset loads below do no bounds checks.
    if (headers.size() < kHeadersSize || fileSize < kHeadersSize) return std::nullopt;
    const std::uint8_t* h = headers.data();
    const int bitCount = LoadLE16(h + kBitCountAt);
    if (h[0] != 'B' || h[1] != 'M' || LoadLE32(h + kInfoSizeAt) != kInfoHeaderSize || LoadLE16(h + kPlanesAt) != 1 ||
        (bitCount != 24 && bitCount != 32) || LoadLE32(h + kCompressionAt) != kBiRgb ||
        LoadLE32(h + kColorsUsedAt) != 0)
        return std::nullopt;
    const auto width = static_cast<std::int32_t>(LoadLE32(h + kWidthAt));
    const auto height = static_cast<std::int32_t>(LoadLE32(h + kHeightAt));
    // Widened before multiplying, as 65536 x 65536 would overflow 32 bits. A negative height marks
    // top-down rows.
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > kMaxPixelCount) return std::nullopt;

    TPlainLayout layout;
    layout.Width = width;
    layout.Height = height;
    layout.BitCount = bitCount;
    layout.DataOffset = LoadLE32(h + kDataOffsetAt);
    layout.Stride = RowStride(static_cast<std::uint64_t>(width), static_cast<unsigned>(bitCount));
    // The offset is compared with fileSize before the subtraction, which is unsigned and would
    // otherwise wrap to a huge value.
    if (layout.DataOffset < kHeadersSize || layout.DataOffset > fileSize ||
        layout.ImageSize() > fileSize - layout.DataOffset)
        return std::nullopt;
    return layout;
}

std::uint64_t DataOffsetOf(const THeaderFields& fields)
{
    // With 256 palette entries and no masks: 54 + 1024 = 1078.
    return kHeadersSize + fields.MaskBytes + std::uint64_t{fields.PaletteEntries} * 4;
}

std::uint64_t FileSizeOf(const THeaderFields& fields)
{
    return DataOffsetOf(fields) + RowStride(static_cast<std::uint64_t>(fields.Width),
                                            static_cast<unsigned>(fields.BitCount)) *
                                      static_cast<std::uint64_t>(fields.Height);
}

// Fills exactly the fixed headers, so out needs kHeadersSize writable bytes. Masks and palette are
// counted in the offset but left for the caller to write.
void StoreHeaders(std::uint8_t* out, const THeaderFields& fields)
{
    // Inside the pixel cap every size below fits in 32 bits (see RowStride).
    const std::uint64_t offset = DataOffsetOf(fields);
    const std::uint64_t total = FileSizeOf(fields);
    out[0] = 'B';
    out[1] = 'M';
    StoreLE32(out + kFileSizeAt, static_cast<std::uint32_t>(total));
    StoreLE32(out + 6, 0);  // two reserved 16-bit fields
    StoreLE32(out + kDataOffsetAt, static_cast<std::uint32_t>(offset));
    StoreLE32(out + kInfoSizeAt, kInfoHeaderSize);
    StoreLE32(out + kWidthAt, static_cast<std::uint32_t>(fields.Width));
    StoreLE32(out + kHeightAt, static_cast<std::uint32_t>(fields.Height));  // positive: rows bottom-up
    StoreLE16(out + kPlanesAt, 1);
    StoreLE16(out + kBitCountAt, static_cast<std::uint16_t>(fields.BitCount));
    StoreLE32(out + kCompressionAt, fields.Compression);
    StoreLE32(out + kImageSizeAt, static_cast<std::uint32_t>(total - offset));
    StoreLE32(out + kXPixelsPerMetreAt, kPixelsPerMetre);
    StoreLE32(out + kYPixelsPerMetreAt, kPixelsPerMetre);
    StoreLE32(out + kColorsUsedAt, fields.PaletteEntries);
    StoreLE32(out + kColorsImportantAt, 0);
}

std::array<std::uint8_t, kHeadersSize> PlainHeaders(int width, int height, int bitCount)
{
    std::array<std::uint8_t, kHeadersSize> headers{};
    StoreHeaders(headers.data(), {width, height, bitCount, kBiRgb, 0, 0});
    return headers;
}

}  // namespace korvanta::bmp
