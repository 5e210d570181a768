#include "platform/BmpCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/Errors.h"
#include "platform/FileOps.h"

namespace korvanta {

namespace {

// Compression codes of the info header's compression field.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;  // Huffman 1D in OS/2 2.x headers
constexpr std::uint32_t kBiJpeg = 4;       // 24-bit run-length in OS/2 2.x headers
constexpr std::uint32_t kBiPng = 5;
constexpr std::uint32_t kBiAlphaBitfields = 6;

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
// OS/2 1.x core header, OS/2 2.x (short and full) and the Windows headers:
// 3.x, V2 (RGB masks), V3 (alpha mask), V4 (colour space), V5 (ICC profile).
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kOs2ShortHeaderSize = 16;
constexpr std::uint32_t kOs2HeaderSize = 64;
constexpr std::uint32_t kKnownHeaderSizes[] = {12, 16, 40, 52, 56, 64, 108, 124};

// The largest file read: the largest uncompressed picture allowed (32 bits per
// pixel at the pixel cap) with room for headers, palette and trailing data.
constexpr std::uint64_t kMaxFileBytes = static_cast<std::uint64_t>(kMaxPixelCount) * 4 + (std::uint64_t{1} << 24);

// Byte order in BMP files is little-endian throughout.
std::uint16_t Load16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Load32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
void Store16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Store32(std::uint8_t* p, std::uint32_t v)
{
    Store16(p, v);
    Store16(p + 2, v >> 16);
}

// Copies pixels of 3 bytes with their first and third byte exchanged (the
// file's blue-green-red against the bitmap's red-green-blue), either way. A
// byte-by-byte loop over a large picture costs several times a copy of it:
// the portable loop takes four pixels as three 32-bit words, and x86-64
// processors with SSSE3 shuffle sixteen bytes at a time.
void SwapFirstAndThirdPortable(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t pixels)
{
    std::size_t x = 0;
    for (; x + 4 <= pixels; x += 4, src += 12, dst += 12) {
        const std::uint32_t a = Load32(src), b = Load32(src + 4), c = Load32(src + 8);
        auto byte = [](std::uint32_t w, int i) { return (w >> (8 * i)) & 0xFFu; };
        // a = p0[0] p0[1] p0[2] p1[0], b = p1[1] p1[2] p2[0] p2[1], c = p2[2] p3[0] p3[1] p3[2]
        Store32(dst, byte(a, 2) | byte(a, 1) << 8 | byte(a, 0) << 16 | byte(b, 1) << 24);
        Store32(dst + 4, byte(b, 0) | byte(a, 3) << 8 | byte(c, 0) << 16 | byte(b, 3) << 24);
        Store32(dst + 8, byte(b, 2) | byte(c, 3) << 8 | byte(c, 2) << 16 | byte(c, 1) << 24);
    }
    for (; x < pixels; ++x, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("ssse3"))) void SwapFirstAndThirdSsse3(const std::uint8_t* __restrict src,
                                                              std::uint8_t* __restrict dst, std::size_t pixels)
{
    // Each step reads 16 bytes and writes the first 12 of them swapped, so it
    // stops while 16 bytes remain readable; the portable loop does the rest.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    std::size_t x = 0;
    for (; x + 6 <= pixels; x += 4, src += 12, dst += 12) {
        const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), order);
        std::memcpy(dst, &v, 12);
    }
    SwapFirstAndThirdPortable(src, dst, pixels - x);
}

void SwapFirstAndThird(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels)
{
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3)
        SwapFirstAndThirdSsse3(src, dst, pixels);
    else
        SwapFirstAndThirdPortable(src, dst, pixels);
}
#else
void SwapFirstAndThird(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels)
{
    SwapFirstAndThirdPortable(src, dst, pixels);
}
#endif

std::string Hex(std::uint32_t v)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[v >> shift & 0xF];
    return text;
}

// One colour channel of a bit-field pixel. A value of fewer than 8 bits goes
// to the top bits with zeros below (31 of 5 bits reads as 248), the same grid
// on which 15/16-bit bitmaps keep their values; a wider value keeps its top 8.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    static Channel From(std::uint32_t mask)
    {
        Channel c;
        c.mask = mask;
        if (mask != 0) {
            c.shift = std::countr_zero(mask);
            c.bits = std::popcount(mask);
        }
        return c;
    }
    std::uint8_t Extract(std::uint32_t pixel) const
    {
        if (bits == 0) return 0;
        const std::uint32_t value = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>(bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
    }
};

struct Header {
    std::uint32_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t colorsUsed = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    std::size_t headersEnd = 0;             // end of headers and masks: where a palette starts
    std::size_t paletteEntrySize = 4;
    std::size_t paletteCount = 0;
    std::size_t dataOffset = 0;
};

class Decoder {
public:
    Decoder(std::span<const std::uint8_t> file, const std::string& name) : file_(file), name_(name) {}

    TBitmap Decode()
    {
        Header h = readHeaders();
        const std::span<const std::uint8_t> data = file_.subspan(h.dataOffset);
        const bool runLength = h.compression == kBiRle8 || h.compression == kBiRle4;
        // Uncompressed data must all be there before the picture is allocated.
        if (!runLength) {
            const std::uint64_t needed = rowStride(h) * static_cast<std::uint64_t>(h.height);
            if (needed > data.size())
                refuse("its pixel data ends early (" + std::to_string(data.size()) + " of " +
                       std::to_string(needed) + " bytes are there)");
        }
        TBitmap bitmap(static_cast<int>(h.width), static_cast<int>(h.height), formatFor(h));
        if (h.bitCount <= 8) {
            bitmap.SetPalette(readPalette(h));
            // Pixels a run-length picture skips keep index 0.
            std::fill(bitmap.Bits(), bitmap.Bits() + bitmap.SizeInBytes(), std::uint8_t{0});
        }
        if (runLength)
            decodeRunLength(h, data, bitmap);
        else
            decodeRows(h, data, bitmap);
        return bitmap;
    }

private:
    [[noreturn]] void refuse(const std::string& reason) const
    {
        throw EInvalidGraphic("\"" + name_ + "\" is not a readable BMP picture: " + reason + ".");
    }

    void need(std::size_t end, const std::string& where) const
    {
        if (end > file_.size())
            refuse("the file ends inside " + where + " (it has " + std::to_string(file_.size()) + " bytes, " +
                   std::to_string(end) + " are needed)");
    }

    Header readHeaders() const
    {
        Header h;
        if (file_.empty()) refuse("the file is empty");
        if (file_.size() < 2 || file_[0] != 'B' || file_[1] != 'M')
            refuse("it does not start with the BMP signature \"BM\"");
        need(kFileHeaderSize + 4, "the file header");
        h.dataOffset = Load32(&file_[10]);
        h.headerSize = Load32(&file_[14]);
        if (std::find(std::begin(kKnownHeaderSizes), std::end(kKnownHeaderSizes), h.headerSize) ==
            std::end(kKnownHeaderSizes))
            refuse("its info header has an unknown size of " + std::to_string(h.headerSize) + " bytes");
        need(kFileHeaderSize + h.headerSize, "the info header");
        const std::uint8_t* info = &file_[kFileHeaderSize];
        int planes = 0;
        const bool os2v2 = h.headerSize == kOs2ShortHeaderSize || h.headerSize == kOs2HeaderSize;
        if (h.headerSize == kCoreHeaderSize) {
            h.width = Load16(info + 4);
            h.height = Load16(info + 6);
            planes = Load16(info + 8);
            h.bitCount = Load16(info + 10);
            h.paletteEntrySize = 3;
        } else {
            h.width = static_cast<std::int32_t>(Load32(info + 4));
            h.height = static_cast<std::int32_t>(Load32(info + 8));
            planes = Load16(info + 12);
            h.bitCount = Load16(info + 14);
            if (h.headerSize >= kInfoHeaderSize) {
                h.compression = Load32(info + 16);
                h.colorsUsed = Load32(info + 32);
            }
        }

        if (planes != 1) refuse("it has " + std::to_string(planes) + " colour planes where 1 is required");
        if (h.width <= 0) refuse("its width is " + std::to_string(h.width) + " pixels");
        if (h.height == 0) refuse("its height is 0 pixels");
        if (h.height < 0) {
            h.topDown = true;
            h.height = -h.height;  // a 64-bit negation: INT32_MIN is no trap here
        }
        if (h.width * h.height > kMaxPixelCount)
            refuse("it has " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                   " pixels, more than the limit of " + std::to_string(kMaxPixelCount));

        checkCompression(h, os2v2);
        readMasks(h);

        h.headersEnd = kFileHeaderSize + h.headerSize;
        if (h.headerSize == kInfoHeaderSize && (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields))
            h.headersEnd += h.compression == kBiAlphaBitfields ? 16 : 12;
        if (h.dataOffset < h.headersEnd)
            refuse("its pixel data offset " + std::to_string(h.dataOffset) + " lies inside its headers (which end at " +
                   std::to_string(h.headersEnd) + ")");
        if (h.dataOffset > file_.size())
            refuse("its pixel data offset " + std::to_string(h.dataOffset) + " lies past the end of the file (" +
                   std::to_string(file_.size()) + " bytes)");

        if (h.bitCount <= 8) {
            const std::size_t depthLimit = std::size_t{1} << h.bitCount;
            if (h.colorsUsed > 256)
                refuse("its palette has " + std::to_string(h.colorsUsed) + " entries, more than 256");
            h.paletteCount = h.colorsUsed == 0 ? depthLimit : std::min<std::size_t>(h.colorsUsed, depthLimit);
            // A palette ends where the pixels begin: a writer that stored fewer
            // entries than the depth allows says so through the data offset.
            const std::size_t room = (h.dataOffset - h.headersEnd) / h.paletteEntrySize;
            h.paletteCount = std::min(h.paletteCount, room);
            if (h.paletteCount == 0) refuse("it has no palette entries before its pixel data");
        }
        return h;
    }

    void checkCompression(const Header& h, bool os2v2) const
    {
        const std::string depth = std::to_string(h.bitCount) + " bits per pixel";
        if (os2v2 && h.compression == kBiBitfields) refuse("its OS/2 Huffman 1D compression is not supported");
        if (os2v2 && h.compression == kBiJpeg) refuse("its OS/2 24-bit run-length compression is not supported");
        switch (h.compression) {
        case kBiRgb:
            break;
        case kBiRle8:
            if (h.bitCount != 8) refuse("it uses RLE8 compression with " + depth);
            break;
        case kBiRle4:
            if (h.bitCount != 4) refuse("it uses RLE4 compression with " + depth);
            break;
        case kBiBitfields:
        case kBiAlphaBitfields:
            if (h.bitCount != 16 && h.bitCount != 32) refuse("it uses bit fields with " + depth);
            break;
        case kBiJpeg:
            refuse("it holds a JPEG image, which is not supported");
        case kBiPng:
            refuse("it holds a PNG image, which is not supported");
        default:
            refuse("its compression code " + std::to_string(h.compression) + " is unknown");
        }
        switch (h.bitCount) {
        case 1: case 4: case 8: case 16: case 24: case 32:
            break;
        default:
            refuse(depth + " is not a depth this program reads (1, 4, 8, 16, 24 or 32)");
        }
        if (h.topDown && h.compression != kBiRgb && h.compression != kBiBitfields && h.compression != kBiAlphaBitfields)
            refuse("a run-length encoded picture cannot be stored top-down");
    }

    void readMasks(Header& h) const
    {
        const bool bitfields = h.compression == kBiBitfields || h.compression == kBiAlphaBitfields;
        if (!bitfields) {
            if (h.bitCount == 16) {
                h.masks[0] = 0x7C00;
                h.masks[1] = 0x03E0;
                h.masks[2] = 0x001F;
            } else if (h.bitCount == 32) {
                h.masks[0] = 0x00FF0000;
                h.masks[1] = 0x0000FF00;
                h.masks[2] = 0x000000FF;
            }
            return;
        }
        // Version 2 and later headers hold the masks; a 40-byte header is
        // followed by them.
        const std::size_t at = kFileHeaderSize + kInfoHeaderSize;
        const bool withAlpha = h.headerSize >= 56 || (h.headerSize == kInfoHeaderSize && h.compression == kBiAlphaBitfields);
        need(at + (withAlpha ? 16 : 12), "the colour masks");
        for (int i = 0; i < (withAlpha ? 4 : 3); ++i) h.masks[i] = Load32(&file_[at + 4 * static_cast<std::size_t>(i)]);

        static constexpr const char* kNames[] = {"red", "green", "blue", "alpha"};
        const std::uint32_t depthMask = h.bitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        std::uint32_t seen = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t m = h.masks[i];
            const std::string name = kNames[i];
            if (m == 0) {
                if (i < 3) refuse("its " + name + " mask is 0");
                continue;
            }
            if ((m & ~depthMask) != 0)
                refuse("its " + name + " mask " + Hex(m) + " reaches beyond " + std::to_string(h.bitCount) + " bits");
            const std::uint32_t low = m >> std::countr_zero(m);
            if ((low & (low + 1)) != 0) refuse("its " + name + " mask " + Hex(m) + " is not one run of bits");
            if ((seen & m) != 0) refuse("its " + name + " mask " + Hex(m) + " overlaps another mask");
            seen |= m;
        }
    }

    // Rows are padded to 4 bytes. The width is at most 2^28 and a pixel at
    // most 32 bits: the product stays far inside 64 bits.
    static std::uint64_t rowStride(const Header& h)
    {
        return (static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.bitCount) + 31) / 32 * 4;
    }

    TPixelFormat formatFor(const Header& h) const
    {
        switch (h.bitCount) {
        case 1: return TPixelFormat::pf1bit;
        case 4: return TPixelFormat::pf4bit;
        case 8: return TPixelFormat::pf8bit;
        case 16:
            if (h.masks[0] == 0x7C00 && h.masks[1] == 0x03E0 && h.masks[2] == 0x001F) return TPixelFormat::pf15bit;
            if (h.masks[0] == 0xF800 && h.masks[1] == 0x07E0 && h.masks[2] == 0x001F) return TPixelFormat::pf16bit;
            return TPixelFormat::pf24bit;  // other masks: 24 bits hold their values exactly
        case 24: return TPixelFormat::pf24bit;
        default: return TPixelFormat::pf32bit;
        }
    }

    TPalette readPalette(const Header& h) const
    {
        TPalette palette(h.paletteCount);
        for (std::size_t i = 0; i < h.paletteCount; ++i) {
            const std::uint8_t* e = &file_[h.headersEnd + i * h.paletteEntrySize];
            palette[i] = {e[2], e[1], e[0], 0};
        }
        return palette;
    }

    void decodeRows(const Header& h, std::span<const std::uint8_t> data, TBitmap& bitmap) const
    {
        const auto width = static_cast<std::size_t>(h.width);
        const auto height = static_cast<std::size_t>(h.height);
        const std::uint64_t stride = rowStride(h);  // all rows are there: checked before allocating

        const auto last = static_cast<std::uint8_t>(h.paletteCount == 0 ? 0 : h.paletteCount - 1);
        auto index = [last](unsigned value) { return static_cast<std::uint8_t>(std::min<unsigned>(value, last)); };
        const Channel red = Channel::From(h.masks[0]);
        const Channel green = Channel::From(h.masks[1]);
        const Channel blue = Channel::From(h.masks[2]);
        const Channel alpha = Channel::From(h.masks[3]);
        // A 32-bit picture whose colours fill three whole bytes keeps the fourth
        // byte as it is; otherwise the fourth byte is the alpha value, if any.
        std::uint32_t fourthMask = 0;
        const bool wholeBytes = std::all_of(h.masks, h.masks + 3, [](std::uint32_t m) {
            return m == 0xFFu || m == 0xFF00u || m == 0xFF0000u || m == 0xFF000000u;
        });
        if (wholeBytes) fourthMask = ~(h.masks[0] | h.masks[1] | h.masks[2]);
        const Channel fourth = wholeBytes ? Channel::From(fourthMask) : alpha;
        const bool plainBgrx = h.masks[0] == 0xFF0000u && h.masks[1] == 0xFF00u && h.masks[2] == 0xFFu;

        for (std::size_t row = 0; row < height; ++row) {
            const std::uint8_t* src = data.data() + row * stride;
            std::uint8_t* out = bitmap.ScanLine(static_cast<int>(h.topDown ? row : height - 1 - row));
            switch (h.bitCount) {
            case 1:
                for (std::size_t x = 0; x < width; ++x) out[x] = index(unsigned{src[x >> 3]} >> (7 - (x & 7)) & 1u);
                break;
            case 4:
                for (std::size_t x = 0; x < width; ++x) out[x] = index((x & 1) ? src[x >> 1] & 0xFu : src[x >> 1] >> 4u);
                break;
            case 8:
                for (std::size_t x = 0; x < width; ++x) out[x] = index(src[x]);
                break;
            case 16:
                for (std::size_t x = 0; x < width; ++x, out += 3) {
                    const std::uint32_t v = Load16(src + 2 * x);
                    out[0] = red.Extract(v);
                    out[1] = green.Extract(v);
                    out[2] = blue.Extract(v);
                }
                break;
            case 24:
                SwapFirstAndThird(src, out, width);
                break;
            default:
                if (plainBgrx) {
                    for (std::size_t x = 0; x < width; ++x, out += 4, src += 4) {
                        out[0] = src[2];
                        out[1] = src[1];
                        out[2] = src[0];
                        out[3] = src[3];
                    }
                } else {
                    for (std::size_t x = 0; x < width; ++x, out += 4) {
                        const std::uint32_t v = Load32(src + 4 * x);
                        out[0] = red.Extract(v);
                        out[1] = green.Extract(v);
                        out[2] = blue.Extract(v);
                        out[3] = fourth.Extract(v);
                    }
                }
                break;
            }
        }
    }

    // RLE8 and RLE4: pairs (count, value) paint count pixels; (0, 0) ends a
    // row, (0, 1) ends the picture, (0, 2, dx, dy) moves right and up, (0, n)
    // with n >= 3 is followed by n literal pixels padded to a 16-bit boundary.
    // Positions are clamped: pixels a run or a move puts outside the picture
    // are dropped, never written.
    void decodeRunLength(const Header& h, std::span<const std::uint8_t> data, TBitmap& bitmap) const
    {
        const bool rle4 = h.compression == kBiRle4;
        const std::int64_t width = h.width;
        const std::int64_t height = h.height;
        const auto last = static_cast<unsigned>(h.paletteCount - 1);
        std::int64_t x = 0;
        std::int64_t y = 0;  // counted from the bottom row, as the file stores them
        auto put = [&](std::int64_t px, unsigned value) {
            if (px < width && y < height)
                bitmap.ScanLine(static_cast<int>(height - 1 - y))[px] = static_cast<std::uint8_t>(std::min(value, last));
        };
        auto endsEarly = [&] { refuse("its run-length data ends before the end of the picture"); };

        std::size_t p = 0;
        for (;;) {
            if (p + 2 > data.size()) {
                if (y >= height) return;  // every row was reached; only the end code is missing
                endsEarly();
            }
            const unsigned count = data[p];
            const unsigned code = data[p + 1];
            p += 2;
            if (count > 0) {
                for (unsigned i = 0; i < count; ++i)
                    put(x + i, rle4 ? ((i & 1) ? code & 0xFu : code >> 4) : code);
                x += count;
                continue;
            }
            if (code == 0) {
                x = 0;
                ++y;
            } else if (code == 1) {
                return;
            } else if (code == 2) {
                if (p + 2 > data.size()) endsEarly();
                x += data[p];
                y += data[p + 1];
                p += 2;
            } else {
                const std::size_t bytes = rle4 ? (code + 1) / 2 : code;
                const std::size_t padded = bytes + (bytes & 1);
                if (p + padded > data.size()) endsEarly();
                for (unsigned i = 0; i < code; ++i) {
                    const unsigned value = rle4 ? ((i & 1) ? data[p + i / 2] & 0xFu : data[p + i / 2] >> 4u) : data[p + i];
                    put(x + i, value);
                }
                x += code;
                p += padded;
            }
        }
    }

    std::span<const std::uint8_t> file_;
    const std::string& name_;
};

}  // namespace

TBitmap DecodeBmp(std::span<const std::uint8_t> file, const std::string& name)
{
    return Decoder(file, name).Decode();
}

TBitmap LoadBmp(const std::string& path)
{
    const std::vector<std::uint8_t> file = ReadWholeFile(path, kMaxFileBytes);
    return DecodeBmp(file, path);
}

std::vector<std::uint8_t> EncodeBmp(const TBitmap& bitmap)
{
    if (bitmap.Empty())
        throw EInvalidOperation("A picture of " + std::to_string(bitmap.Width()) + " x " +
                                std::to_string(bitmap.Height()) + " pixels cannot be stored in a BMP file.");
    const TPixelFormat format = bitmap.PixelFormat();
    const int bitCount = format == TPixelFormat::pf15bit ? 16 : BitsPerPixel(format);
    const bool masks565 = format == TPixelFormat::pf16bit;
    const auto width = static_cast<std::size_t>(bitmap.Width());
    const auto height = static_cast<std::size_t>(bitmap.Height());
    const std::size_t paletteBytes = bitmap.Palette().size() * 4;
    const std::size_t maskBytes = masks565 ? 12 : 0;
    // At most 2^28 pixels of 4 bytes: every size below fits in 32 bits.
    const std::size_t stride = (width * static_cast<std::size_t>(bitCount) + 31) / 32 * 4;
    const std::size_t imageSize = stride * height;
    const std::size_t offset = kFileHeaderSize + kInfoHeaderSize + maskBytes + paletteBytes;
    const std::size_t total = offset + imageSize;

    std::vector<std::uint8_t> out(total, 0);
    std::uint8_t* p = out.data();
    p[0] = 'B';
    p[1] = 'M';
    Store32(p + 2, static_cast<std::uint32_t>(total));
    Store32(p + 10, static_cast<std::uint32_t>(offset));
    std::uint8_t* info = p + kFileHeaderSize;
    Store32(info, kInfoHeaderSize);
    Store32(info + 4, static_cast<std::uint32_t>(width));
    Store32(info + 8, static_cast<std::uint32_t>(height));  // positive: rows bottom-up
    Store16(info + 12, 1);
    Store16(info + 14, static_cast<std::uint32_t>(bitCount));
    Store32(info + 16, masks565 ? kBiBitfields : kBiRgb);
    Store32(info + 20, static_cast<std::uint32_t>(imageSize));
    Store32(info + 24, 2835);  // 72 dots per inch, in pixels per metre
    Store32(info + 28, 2835);
    Store32(info + 32, static_cast<std::uint32_t>(bitmap.Palette().size()));
    if (masks565) {
        Store32(info + 40, 0xF800);
        Store32(info + 44, 0x07E0);
        Store32(info + 48, 0x001F);
    }
    std::uint8_t* entry = info + kInfoHeaderSize + maskBytes;
    for (const TPaletteEntry& e : bitmap.Palette()) {
        entry[0] = e.Blue;
        entry[1] = e.Green;
        entry[2] = e.Red;
        entry += 4;
    }

    for (std::size_t row = 0; row < height; ++row) {
        const std::uint8_t* src = bitmap.ScanLine(static_cast<int>(height - 1 - row));
        std::uint8_t* dst = out.data() + offset + row * stride;
        switch (format) {
        case TPixelFormat::pf1bit:
            for (std::size_t x = 0; x < width; ++x)
                dst[x >> 3] = static_cast<std::uint8_t>(dst[x >> 3] | (src[x] & 1u) << (7 - (x & 7)));
            break;
        case TPixelFormat::pf4bit:
            for (std::size_t x = 0; x < width; ++x)
                dst[x >> 1] = static_cast<std::uint8_t>(dst[x >> 1] | (x & 1 ? src[x] & 0xFu : (src[x] & 0xFu) << 4));
            break;
        case TPixelFormat::pf8bit:
            std::memcpy(dst, src, width);
            break;
        case TPixelFormat::pf15bit:
            for (std::size_t x = 0; x < width; ++x, src += 3)
                Store16(dst + 2 * x, (std::uint32_t{src[0]} >> 3) << 10 | (std::uint32_t{src[1]} >> 3) << 5 | std::uint32_t{src[2]} >> 3);
            break;
        case TPixelFormat::pf16bit:
            for (std::size_t x = 0; x < width; ++x, src += 3)
                Store16(dst + 2 * x, (std::uint32_t{src[0]} >> 3) << 11 | (std::uint32_t{src[1]} >> 2) << 5 | std::uint32_t{src[2]} >> 3);
            break;
        case TPixelFormat::pf24bit:
            SwapFirstAndThird(src, dst, width);
            break;
        case TPixelFormat::pf32bit:
            for (std::size_t x = 0; x < width; ++x, src += 4, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = src[3];
            }
            break;
        }
    }
    return out;
}

void SaveBmp(const TBitmap& bitmap, const std::string& path)
{
    const std::vector<std::uint8_t> bytes = EncodeBmp(bitmap);
    WriteFileAtomically(path, bytes);
}

}  // namespace korvanta
