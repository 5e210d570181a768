#pragma once
// The layout of BMP files, written once for every reader and writer of them:
// the headers' sizes and field offsets, the compression codes, the size of a
// stored row, the largest file worth reading, the plain layout that can be
// read and written row by row without decoding, and the headers the codec
// writes. Multi-byte fields are little-endian (LittleEndian.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/PictureLimits.h"

namespace korvanta::bmp {

inline constexpr std::size_t kFileHeaderSize = 14;
inline constexpr std::size_t kInfoHeaderSize = 40;  // the Windows 3.x info header
// A file header followed by a 40-byte info header: where masks, palette or
// pixels of a file that the codec writes begin.
inline constexpr std::size_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;

// Offsets from the start of the file. The fields past kBitCount belong to
// info headers of 40 bytes or more; the 12-byte OS/2 core header holds 16-bit
// width, height, planes and bit count at 18, 20, 22 and 24 instead.
inline constexpr std::size_t kFileSizeAt = 2;
inline constexpr std::size_t kDataOffsetAt = 10;
inline constexpr std::size_t kInfoSizeAt = 14;
inline constexpr std::size_t kWidthAt = 18;
inline constexpr std::size_t kHeightAt = 22;
inline constexpr std::size_t kPlanesAt = 26;
inline constexpr std::size_t kBitCountAt = 28;
inline constexpr std::size_t kCompressionAt = 30;
inline constexpr std::size_t kImageSizeAt = 34;
inline constexpr std::size_t kXPixelsPerMetreAt = 38;
inline constexpr std::size_t kYPixelsPerMetreAt = 42;
inline constexpr std::size_t kColorsUsedAt = 46;
inline constexpr std::size_t kColorsImportantAt = 50;
// Bit-field masks follow a 40-byte info header (and lie inside larger ones).
inline constexpr std::size_t kMasksAt = kHeadersSize;

// Compression codes of the info header.
inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiRle8 = 1;
inline constexpr std::uint32_t kBiRle4 = 2;
inline constexpr std::uint32_t kBiBitfields = 3;  // Huffman 1D in OS/2 2.x headers
inline constexpr std::uint32_t kBiJpeg = 4;       // 24-bit run-length in OS/2 2.x headers
inline constexpr std::uint32_t kBiPng = 5;
inline constexpr std::uint32_t kBiAlphaBitfields = 6;

// The resolution written into every file: 72 dots per inch.
inline constexpr std::uint32_t kPixelsPerMetre = 2835;

// The largest file read: the largest uncompressed picture allowed (32 bits per
// pixel at the pixel cap) with room for headers, palette and trailing data.
inline constexpr std::uint64_t kMaxFileBytes =
    static_cast<std::uint64_t>(kMaxPixelCount) * 4 + (std::uint64_t{1} << 24);

// The bytes of one stored row: width x bitCount bits, padded to 4 bytes.
// Callers pass a width of at most kMaxPixelCount (2^28) and at most 32 bits:
// the product stays below 2^33, and stride x height below 2^31 + 2^30, far
// inside 64 bits, for every picture inside the pixel cap.
constexpr std::uint64_t RowStride(std::uint64_t width, unsigned bitCount)
{
    return (width * bitCount + 31) / 32 * 4;
}

// A plain picture: an uncompressed 24- or 32-bit BMP with the 40-byte info
// header, no palette, rows bottom-up. Its pixels can be read, changed and
// written back row by row; the codec reads the same file to the same pixels
// and writes it back with the same bytes (PlainHeaders, zero row padding).
struct TPlainLayout {
    int Width = 0;
    int Height = 0;
    int BitCount = 24;  // 24: blue, green, red; 32: blue, green, red, fourth byte
    std::uint64_t DataOffset = 0;
    std::uint64_t Stride = 0;

    std::uint64_t ImageSize() const { return Stride * static_cast<std::uint64_t>(Height); }
    // Where the row y pixels from the top (the picture as displayed) begins.
    std::uint64_t RowOffset(int y) const
    {
        return DataOffset + Stride * static_cast<std::uint64_t>(Height - 1 - y);
    }
    // The bytes of pixels in a row, without its padding.
    std::uint64_t RowBytes() const { return static_cast<std::uint64_t>(Width) * static_cast<std::uint64_t>(BitCount / 8); }
};

// The plain layout of a file whose first bytes are headers (at least
// kHeadersSize of them) and whose size is fileSize, or nothing when the file
// is not plain, is cut short, or holds anything the codec might judge
// otherwise (other headers, a palette count, top-down rows): such files go to
// the codec, which says what is wrong with them.
std::optional<TPlainLayout> FindPlainLayout(std::span<const std::uint8_t> headers, std::uint64_t fileSize);

// What the headers of a written file say; the codec writes every picture with
// a 40-byte info header, rows bottom-up.
struct THeaderFields {
    int Width = 0;
    int Height = 0;
    int BitCount = 24;
    std::uint32_t Compression = kBiRgb;
    std::uint32_t MaskBytes = 0;       // bit-field masks after the info header (12 for 5-6-5)
    std::uint32_t PaletteEntries = 0;  // 4 bytes each, after the masks
};

// Where the pixels of such a file begin, and its whole size.
std::uint64_t DataOffsetOf(const THeaderFields& fields);
std::uint64_t FileSizeOf(const THeaderFields& fields);

// Writes the file header and info header (kHeadersSize bytes) to out; the
// masks and palette, if any, are the caller's to write after them.
void StoreHeaders(std::uint8_t* out, const THeaderFields& fields);

// The headers of a plain picture as the codec writes them.
std::array<std::uint8_t, kHeadersSize> PlainHeaders(int width, int height, int bitCount);

}  // namespace korvanta::bmp
