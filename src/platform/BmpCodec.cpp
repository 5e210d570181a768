#include "platform/BmpCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "platform/BmpLayout.h"
#include "platform/Errors.h"
#include "platform/Gauge.h"
#include "platform/InputFile.h"
#include "platform/IoError.h"
#include "platform/OutputFile.h"
#include "platform/LittleEndian.h"
#include "platform/PixelSwap.h"

namespace korvanta {

namespace {

using namespace bmp;

// OS/2 1.x core header, OS/2 2.x (short and full) and the Windows headers:
// 3.x, V2 (RGB masks), V3 (alpha mask), V4 (colour space), V5 (ICC profile).
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kOs2ShortHeaderSize = 16;
constexpr std::uint32_t kOs2HeaderSize = 64;
constexpr std::uint32_t kKnownHeaderSizes[] = {12, 16, 40, 52, 56, 64, 108, 124};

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

// Runs a gauge, when there is one, over a picture's rows; however the work
// ends, the gauge gets back the range it had, at rest (progress at its minimum).
class RowGauge {
public:
    RowGauge(TGauge* gauge, int rows) : gauge_(gauge)
    {
        if (!gauge_) return;
        oldMin_ = gauge_->MinValue();
        oldMax_ = gauge_->MaxValue();
        // In the order that keeps the minimum at or below the maximum throughout.
        if (rows >= oldMin_) {
            gauge_->SetMaxValue(rows);
            gauge_->SetMinValue(0);
        } else {
            gauge_->SetMinValue(0);
            gauge_->SetMaxValue(rows);
        }
        gauge_->SetProgress(0);
    }
    ~RowGauge()
    {
        if (!gauge_) return;
        gauge_->SetProgress(0);
        if (oldMax_ >= 0) {
            gauge_->SetMaxValue(oldMax_);
            gauge_->SetMinValue(oldMin_);
        } else {
            gauge_->SetMinValue(oldMin_);
            gauge_->SetMaxValue(oldMax_);
        }
    }
    RowGauge(const RowGauge&) = delete;
    RowGauge& operator=(const RowGauge&) = delete;
    void Done(std::int64_t rows)
    {
        if (gauge_) gauge_->SetProgress(static_cast<int>(rows));
    }

private:
    TGauge* gauge_;
    int oldMin_ = 0;
    int oldMax_ = 0;
};

// Decodes one stored row of an uncompressed picture into its bitmap row.
class RowDecoder {
public:
    explicit RowDecoder(const Header& h)
        : width_(static_cast<std::size_t>(h.width)),
          bitCount_(h.bitCount),
          last_(static_cast<std::uint8_t>(h.paletteCount == 0 ? 0 : h.paletteCount - 1)),
          // With a whole palette no index can lie past it: rows are copied as they are.
          fullPalette_(h.bitCount <= 8 && h.paletteCount == (std::size_t{1} << h.bitCount)),
          red_(Channel::From(h.masks[0])),
          green_(Channel::From(h.masks[1])),
          blue_(Channel::From(h.masks[2]))
    {
        // A 32-bit picture whose colours fill three whole bytes keeps the fourth
        // byte as it is; otherwise the fourth byte is the alpha value, if any.
        const bool wholeBytes = std::all_of(h.masks, h.masks + 3, [](std::uint32_t m) {
            return m == 0xFFu || m == 0xFF00u || m == 0xFF0000u || m == 0xFF000000u;
        });
        fourth_ = wholeBytes ? Channel::From(~(h.masks[0] | h.masks[1] | h.masks[2])) : Channel::From(h.masks[3]);
        plainBgrx_ = h.masks[0] == 0xFF0000u && h.masks[1] == 0xFF00u && h.masks[2] == 0xFFu;
    }

    void operator()(const std::uint8_t* src, std::uint8_t* out) const
    {
        const std::size_t width = width_;
        switch (bitCount_) {
        case 1:
            for (std::size_t x = 0; x < width; ++x) out[x] = index(unsigned{src[x >> 3]} >> (7 - (x & 7)) & 1u);
            break;
        case 4:
            for (std::size_t x = 0; x < width; ++x) out[x] = index((x & 1) ? src[x >> 1] & 0xFu : src[x >> 1] >> 4u);
            break;
        case 8:
            if (fullPalette_) {
                std::memcpy(out, src, width);
            } else {
                for (std::size_t x = 0; x < width; ++x) out[x] = index(src[x]);
            }
            break;
        case 16:
            for (std::size_t x = 0; x < width; ++x, out += 3) {
                const std::uint32_t v = LoadLE16(src + 2 * x);
                out[0] = red_.Extract(v);
                out[1] = green_.Extract(v);
                out[2] = blue_.Extract(v);
            }
            break;
        case 24:
            SwapRedBlue24(src, out, width);
            break;
        default:
            if (plainBgrx_) {
                SwapRedBlue32(src, out, width);
            } else {
                for (std::size_t x = 0; x < width; ++x, out += 4) {
                    const std::uint32_t v = LoadLE32(src + 4 * x);
                    out[0] = red_.Extract(v);
                    out[1] = green_.Extract(v);
                    out[2] = blue_.Extract(v);
                    out[3] = fourth_.Extract(v);
                }
            }
            break;
        }
    }

private:
    std::uint8_t index(unsigned value) const
    {
        return fullPalette_ ? static_cast<std::uint8_t>(value) : static_cast<std::uint8_t>(std::min<unsigned>(value, last_));
    }

    std::size_t width_;
    int bitCount_;
    std::uint8_t last_;
    bool fullPalette_;
    Channel red_;
    Channel green_;
    Channel blue_;
    Channel fourth_;
    bool plainBgrx_ = false;
};

// Enough leading bytes for every header and the largest palette that can
// follow them (256 entries of 4 bytes).
constexpr std::size_t kHeadBytes = kBmpProbeBytes + 16 + 1024;

// Judges the headers from the file's first bytes and its size; reads the
// pixels, when asked to decode, from the source (in bands) or straight from
// the bytes in memory.
class Decoder {
public:
    // A file in memory: everything is at hand.
    Decoder(std::span<const std::uint8_t> file, const std::string& name)
        : head_(file), fileSize_(file.size()), memory_(file), name_(name)
    {
    }
    // A file read by position: its first bytes now, its pixels when decoded.
    Decoder(const TInputSource& source, std::span<const std::uint8_t> head, TGauge* progress)
        : head_(head), fileSize_(source.Size()), source_(&source), name_(source.Path()), progress_(progress)
    {
    }
    // Headers only (ProbeBmp).
    Decoder(std::span<const std::uint8_t> head, std::uint64_t fileSize, const std::string& name)
        : head_(head), fileSize_(fileSize), name_(name)
    {
    }

    TBmpFacts Probe() const
    {
        const Header h = readHeaders();
        checkDataSize(h);
        return {static_cast<int>(h.width), static_cast<int>(h.height), formatFor(h)};
    }

    TBitmap Decode()
    {
        const Header h = readHeaders();
        checkDataSize(h);
        const int width = static_cast<int>(h.width);
        const int height = static_cast<int>(h.height);
        // Palette pictures take the file's palette as it is; pixels a
        // run-length picture skips keep index 0.
        TBitmap bitmap = h.bitCount <= 8 ? TBitmap(width, height, formatFor(h), readPalette(h))
                                         : TBitmap(width, height, formatFor(h));
        RowGauge gauge(progress_, height);
        if (h.compression == kBiRle8 || h.compression == kBiRle4) {
            const std::size_t size = static_cast<std::size_t>(fileSize_ - h.dataOffset);
            if (!memory_.empty()) {
                decodeRunLength(h, memory_.subspan(h.dataOffset), bitmap, gauge);
            } else {
                std::vector<std::uint8_t> data(size);
                source_->ReadAt(h.dataOffset, data);
                decodeRunLength(h, data, bitmap, gauge);
            }
        } else {
            decodeBands(h, bitmap, gauge);
        }
        return bitmap;
    }

private:
    [[noreturn]] void refuse(TGraphicFault reason, const std::string& sentence,
                             std::vector<std::int64_t> figures = {}) const
    {
        throw EInvalidGraphic(reason, name_, "\"" + name_ + "\" is not a readable BMP picture: " + sentence + ".",
                              std::move(figures));
    }

    void need(std::size_t end, TGraphicFault reason, const std::string& where) const
    {
        if (end > fileSize_)
            refuse(reason,
                   "the file ends inside " + where + " (it has " + std::to_string(fileSize_) + " bytes, " +
                       std::to_string(end) + " are needed)",
                   {static_cast<std::int64_t>(fileSize_), static_cast<std::int64_t>(end)});
        // Every header byte lies within kBmpProbeBytes: a caller's head of that
        // many bytes (or the whole file) holds all that is read.
        if (end > head_.size())
            throw EInvalidOperation("The BMP headers of \"" + name_ + "\" need " + std::to_string(end) +
                                    " leading bytes; only " + std::to_string(head_.size()) + " were given.");
    }

    Header readHeaders() const
    {
        Header h;
        if (fileSize_ == 0) refuse(TGraphicFault::Empty, "the file is empty");
        if (fileSize_ < 2 || head_.size() < 2 || head_[0] != 'B' || head_[1] != 'M')
            refuse(TGraphicFault::NoSignature, "it does not start with the BMP signature \"BM\"");
        need(kFileHeaderSize + 4, TGraphicFault::EndsInsideFileHeader, "the file header");
        h.dataOffset = LoadLE32(&head_[kDataOffsetAt]);
        h.headerSize = LoadLE32(&head_[kInfoSizeAt]);
        if (std::find(std::begin(kKnownHeaderSizes), std::end(kKnownHeaderSizes), h.headerSize) ==
            std::end(kKnownHeaderSizes))
            refuse(TGraphicFault::UnknownHeaderSize,
                   "its info header has an unknown size of " + std::to_string(h.headerSize) + " bytes",
                   {h.headerSize});
        need(kFileHeaderSize + h.headerSize, TGraphicFault::EndsInsideInfoHeader, "the info header");
        const std::uint8_t* info = &head_[kFileHeaderSize];
        int planes = 0;
        const bool os2v2 = h.headerSize == kOs2ShortHeaderSize || h.headerSize == kOs2HeaderSize;
        if (h.headerSize == kCoreHeaderSize) {
            h.width = LoadLE16(info + 4);
            h.height = LoadLE16(info + 6);
            planes = LoadLE16(info + 8);
            h.bitCount = LoadLE16(info + 10);
            h.paletteEntrySize = 3;
        } else {
            h.width = static_cast<std::int32_t>(LoadLE32(&head_[kWidthAt]));
            h.height = static_cast<std::int32_t>(LoadLE32(&head_[kHeightAt]));
            planes = LoadLE16(&head_[kPlanesAt]);
            h.bitCount = LoadLE16(&head_[kBitCountAt]);
            if (h.headerSize >= kInfoHeaderSize) {
                h.compression = LoadLE32(&head_[kCompressionAt]);
                h.colorsUsed = LoadLE32(&head_[kColorsUsedAt]);
            }
        }

        if (planes != 1)
            refuse(TGraphicFault::Planes, "it has " + std::to_string(planes) + " colour planes where 1 is required",
                   {planes});
        checkDimensions(h);
        checkCompression(h, os2v2);
        readMasks(h);
        placeDataAndPalette(h);
        return h;
    }

    // Width and height inside the pixel cap; a negative height means rows top-down.
    void checkDimensions(Header& h) const
    {
        if (h.width <= 0) refuse(TGraphicFault::Width, "its width is " + std::to_string(h.width) + " pixels", {h.width});
        if (h.height == 0) refuse(TGraphicFault::ZeroHeight, "its height is 0 pixels");
        if (h.height < 0) {
            h.topDown = true;
            h.height = -h.height;  // a 64-bit negation: INT32_MIN is no trap here
        }
        if (h.width * h.height > kMaxPixelCount)
            refuse(TGraphicFault::TooManyPixels,
                   "it has " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                       " pixels, more than the limit of " + std::to_string(kMaxPixelCount),
                   {h.width, h.height, kMaxPixelCount});
    }

    // Where the headers end and the pixel data begins, and the palette between.
    void placeDataAndPalette(Header& h) const
    {
        h.headersEnd = kFileHeaderSize + h.headerSize;
        if (h.headerSize == kInfoHeaderSize && (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields))
            h.headersEnd += h.compression == kBiAlphaBitfields ? 16 : 12;
        if (h.dataOffset < h.headersEnd)
            refuse(TGraphicFault::OffsetInsideHeaders,
                   "its pixel data offset " + std::to_string(h.dataOffset) + " lies inside its headers (which end at " +
                       std::to_string(h.headersEnd) + ")",
                   {static_cast<std::int64_t>(h.dataOffset), static_cast<std::int64_t>(h.headersEnd)});
        if (h.dataOffset > fileSize_)
            refuse(TGraphicFault::OffsetPastEnd,
                   "its pixel data offset " + std::to_string(h.dataOffset) + " lies past the end of the file (" +
                       std::to_string(fileSize_) + " bytes)",
                   {static_cast<std::int64_t>(h.dataOffset), static_cast<std::int64_t>(fileSize_)});

        if (h.bitCount <= 8) {
            const std::size_t depthLimit = std::size_t{1} << h.bitCount;
            if (h.colorsUsed > 256)
                refuse(TGraphicFault::PaletteTooLarge,
                       "its palette has " + std::to_string(h.colorsUsed) + " entries, more than 256", {h.colorsUsed});
            h.paletteCount = h.colorsUsed == 0 ? depthLimit : std::min<std::size_t>(h.colorsUsed, depthLimit);
            // A palette ends where the pixels begin: a writer that stored fewer
            // entries than the depth allows says so through the data offset.
            const std::size_t room = (h.dataOffset - h.headersEnd) / h.paletteEntrySize;
            h.paletteCount = std::min(h.paletteCount, room);
            if (h.paletteCount == 0)
                refuse(TGraphicFault::NoPalette, "it has no palette entries before its pixel data");
        }
    }

    void checkCompression(const Header& h, bool os2v2) const
    {
        const std::string depth = std::to_string(h.bitCount) + " bits per pixel";
        const std::vector<std::int64_t> figures{h.compression, h.bitCount};
        if (os2v2 && h.compression == kBiBitfields)
            refuse(TGraphicFault::Os2Compression, "its OS/2 Huffman 1D compression is not supported", {h.compression});
        if (os2v2 && h.compression == kBiJpeg)
            refuse(TGraphicFault::Os2Compression, "its OS/2 24-bit run-length compression is not supported",
                   {h.compression});
        switch (h.compression) {
        case kBiRgb:
            break;
        case kBiRle8:
            if (h.bitCount != 8) refuse(TGraphicFault::CompressionForDepth, "it uses RLE8 compression with " + depth, figures);
            break;
        case kBiRle4:
            if (h.bitCount != 4) refuse(TGraphicFault::CompressionForDepth, "it uses RLE4 compression with " + depth, figures);
            break;
        case kBiBitfields:
        case kBiAlphaBitfields:
            if (h.bitCount != 16 && h.bitCount != 32)
                refuse(TGraphicFault::CompressionForDepth, "it uses bit fields with " + depth, figures);
            break;
        case kBiJpeg:
            refuse(TGraphicFault::JpegInside, "it holds a JPEG image, which is not supported");
        case kBiPng:
            refuse(TGraphicFault::PngInside, "it holds a PNG image, which is not supported");
        default:
            refuse(TGraphicFault::UnknownCompression,
                   "its compression code " + std::to_string(h.compression) + " is unknown", {h.compression});
        }
        switch (h.bitCount) {
        case 1: case 4: case 8: case 16: case 24: case 32:
            break;
        default:
            refuse(TGraphicFault::UnsupportedDepth, depth + " is not a depth this program reads (1, 4, 8, 16, 24 or 32)",
                   {h.bitCount});
        }
        if (h.topDown && h.compression != kBiRgb && h.compression != kBiBitfields && h.compression != kBiAlphaBitfields)
            refuse(TGraphicFault::TopDownRunLength, "a run-length encoded picture cannot be stored top-down");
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
        const bool withAlpha = h.headerSize >= 56 || (h.headerSize == kInfoHeaderSize && h.compression == kBiAlphaBitfields);
        need(kMasksAt + (withAlpha ? 16 : 12), TGraphicFault::EndsInsideMasks, "the colour masks");
        for (int i = 0; i < (withAlpha ? 4 : 3); ++i) h.masks[i] = LoadLE32(&head_[kMasksAt + 4 * static_cast<std::size_t>(i)]);

        static constexpr const char* kNames[] = {"red", "green", "blue", "alpha"};
        const std::uint32_t depthMask = h.bitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        std::uint32_t seen = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t m = h.masks[i];
            const std::string name = kNames[i];
            if (m == 0) {
                if (i < 3) refuse(TGraphicFault::MaskZero, "its " + name + " mask is 0", {i});
                continue;
            }
            if ((m & ~depthMask) != 0)
                refuse(TGraphicFault::MaskTooWide,
                       "its " + name + " mask " + Hex(m) + " reaches beyond " + std::to_string(h.bitCount) + " bits",
                       {i, m, h.bitCount});
            const std::uint32_t low = m >> std::countr_zero(m);
            if ((low & (low + 1)) != 0)
                refuse(TGraphicFault::MaskNotOneRun, "its " + name + " mask " + Hex(m) + " is not one run of bits", {i, m});
            if ((seen & m) != 0)
                refuse(TGraphicFault::MaskOverlaps, "its " + name + " mask " + Hex(m) + " overlaps another mask", {i, m});
            seen |= m;
        }
    }

    // The width is inside the pixel cap (checked before this is asked).
    static std::uint64_t rowStride(const Header& h)
    {
        return RowStride(static_cast<std::uint64_t>(h.width), static_cast<unsigned>(h.bitCount));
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
            const std::uint8_t* e = &head_[h.headersEnd + i * h.paletteEntrySize];
            palette[i] = {e[2], e[1], e[0], 0};
        }
        return palette;
    }

    // Uncompressed data must all be there before the picture is allocated.
    void checkDataSize(const Header& h) const
    {
        if (h.compression == kBiRle8 || h.compression == kBiRle4) return;
        const std::uint64_t there = fileSize_ - h.dataOffset;
        const std::uint64_t needed = rowStride(h) * static_cast<std::uint64_t>(h.height);
        if (needed > there)
            refuse(TGraphicFault::PixelDataEndsEarly,
                   "its pixel data ends early (" + std::to_string(there) + " of " + std::to_string(needed) +
                       " bytes are there)",
                   {static_cast<std::int64_t>(there), static_cast<std::int64_t>(needed)});
    }

    // The stored rows, a band of them at a time, from the source into a band
    // buffer (or straight from memory), each decoded into its bitmap row.
    void decodeBands(const Header& h, TBitmap& bitmap, RowGauge& gauge) const
    {
        const std::uint64_t stride = rowStride(h);  // all rows are there: checked before allocating
        const auto height = static_cast<std::size_t>(h.height);
        const std::size_t bandRows = std::max<std::size_t>(1, kBmpBandBytes / stride);
        // Not cleared first: every byte of a band is read into before it is decoded.
        std::unique_ptr<std::uint8_t[]> buffer;
        if (memory_.empty())
            buffer = std::make_unique_for_overwrite<std::uint8_t[]>(
                static_cast<std::size_t>(std::min<std::uint64_t>(bandRows, height) * stride));
        const RowDecoder decode(h);
        for (std::size_t first = 0; first < height; first += bandRows) {
            const std::size_t rows = std::min(bandRows, height - first);
            const std::uint64_t offset = h.dataOffset + first * stride;
            const std::uint8_t* band = nullptr;
            if (!memory_.empty()) {
                band = memory_.data() + offset;
            } else {
                source_->ReadAt(offset, std::span(buffer.get(), static_cast<std::size_t>(rows * stride)));
                band = buffer.get();
            }
            for (std::size_t row = 0; row < rows; ++row) {
                const std::size_t stored = first + row;  // the file's rows: bottom-up unless top-down
                decode(band + row * stride, bitmap.ScanLine(static_cast<int>(h.topDown ? stored : height - 1 - stored)));
            }
            gauge.Done(static_cast<std::int64_t>(first + rows));
        }
    }

    // RLE8 and RLE4: pairs (count, value) paint count pixels; (0, 0) ends a
    // row, (0, 1) ends the picture, (0, 2, dx, dy) moves right and up, (0, n)
    // with n >= 3 is followed by n literal pixels padded to a 16-bit boundary.
    // Positions are clamped: pixels a run or a move puts outside the picture
    // are dropped, never written.
    void decodeRunLength(const Header& h, std::span<const std::uint8_t> data, TBitmap& bitmap, RowGauge& gauge) const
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
        auto endsEarly = [&] {
            refuse(TGraphicFault::RunLengthEndsEarly, "its run-length data ends before the end of the picture");
        };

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
                gauge.Done(std::min(y, height));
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

    std::span<const std::uint8_t> head_;   // the first bytes: headers and palette
    std::uint64_t fileSize_ = 0;
    std::span<const std::uint8_t> memory_;  // the whole file, when it is in memory
    const TInputSource* source_ = nullptr;  // otherwise where the pixels are read
    const std::string& name_;
    TGauge* progress_ = nullptr;
};

}  // namespace

TBitmap DecodeBmp(std::span<const std::uint8_t> file, const std::string& name)
{
    return Decoder(file, name).Decode();
}

TBitmap DecodeBmp(const TInputSource& file, TGauge* progress)
{
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), kHeadBytes)));
    file.ReadAt(0, head);
    return Decoder(file, head, progress).Decode();
}

TBitmap LoadBmp(const std::string& path, TGauge* progress)
{
    const TInputFile file(path);
    if (file.Size() > kMaxFileBytes) throw TooLargeError(path, file.Size(), kMaxFileBytes);
    return DecodeBmp(file, progress);
}

TBmpFacts ProbeBmp(std::span<const std::uint8_t> head, std::uint64_t fileSize, const std::string& name)
{
    return Decoder(head.first(static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), fileSize))), fileSize, name)
        .Probe();
}

namespace {

// One row of the bitmap in the file's form. The packed depths OR their pixels
// into dst, which holds zeros for them; the others write every pixel byte.
void EncodeRow(TPixelFormat format, const std::uint8_t* src, std::uint8_t* dst, std::size_t width)
{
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
            StoreLE16(dst + 2 * x, static_cast<std::uint16_t>((src[0] >> 3) << 10 | (src[1] >> 3) << 5 | src[2] >> 3));
        break;
    case TPixelFormat::pf16bit:
        for (std::size_t x = 0; x < width; ++x, src += 3)
            StoreLE16(dst + 2 * x, static_cast<std::uint16_t>((src[0] >> 3) << 11 | (src[1] >> 2) << 5 | src[2] >> 3));
        break;
    case TPixelFormat::pf24bit:
        SwapRedBlue24(src, dst, width);
        break;
    case TPixelFormat::pf32bit:
        SwapRedBlue32(src, dst, width);
        break;
    }
}

}  // namespace

namespace {

void refuseEmpty(const TBitmap& bitmap)
{
    if (bitmap.Empty())
        throw EInvalidOperation("A picture of " + std::to_string(bitmap.Width()) + " x " +
                                std::to_string(bitmap.Height()) + " pixels cannot be stored in a BMP file.");
}

}  // namespace

void EncodeBmp(const TBitmap& bitmap, const TByteSink& sink, TGauge* progress)
{
    refuseEmpty(bitmap);
    const TPixelFormat format = bitmap.PixelFormat();
    const bool masks565 = format == TPixelFormat::pf16bit;
    THeaderFields fields;
    fields.Width = bitmap.Width();
    fields.Height = bitmap.Height();
    fields.BitCount = format == TPixelFormat::pf15bit ? 16 : BitsPerPixel(format);
    fields.Compression = masks565 ? kBiBitfields : kBiRgb;
    fields.MaskBytes = masks565 ? 12 : 0;
    fields.PaletteEntries = static_cast<std::uint32_t>(bitmap.Palette().size());
    // Inside the pixel cap the whole file stays below 2^31 bytes (RowStride).
    const auto offset = static_cast<std::size_t>(DataOffsetOf(fields));
    const auto stride = static_cast<std::size_t>(RowStride(static_cast<std::uint64_t>(fields.Width),
                                                           static_cast<unsigned>(fields.BitCount)));

    std::vector<std::uint8_t> head(offset, 0);
    StoreHeaders(head.data(), fields);
    if (masks565) {
        StoreLE32(&head[kMasksAt], 0xF800);
        StoreLE32(&head[kMasksAt + 4], 0x07E0);
        StoreLE32(&head[kMasksAt + 8], 0x001F);
    }
    std::uint8_t* entry = &head[kHeadersSize + fields.MaskBytes];
    for (const TPaletteEntry& e : bitmap.Palette()) {
        entry[0] = e.Blue;
        entry[1] = e.Green;
        entry[2] = e.Red;
        entry += 4;
    }
    sink(head);

    // The file's rows bottom-up, a band of them at a time.
    const auto height = static_cast<std::size_t>(fields.Height);
    const std::size_t bandRows = std::max<std::size_t>(1, kBmpBandBytes / stride);
    std::vector<std::uint8_t> band(std::min(bandRows, height) * stride);
    const bool packed = fields.BitCount < 8;
    const std::size_t pixelBytes = static_cast<std::size_t>(fields.Width) * static_cast<std::size_t>(fields.BitCount / 8);
    RowGauge gauge(progress, fields.Height);
    for (std::size_t first = 0; first < height; first += bandRows) {
        const std::size_t rows = std::min(bandRows, height - first);
        // Packed depths OR their pixels in, and every row keeps zero padding;
        // a depth of whole bytes writes each pixel byte, so only its padding
        // is cleared.
        if (packed) std::fill(band.begin(), band.end(), std::uint8_t{0});
        for (std::size_t row = 0; row < rows; ++row) {
            std::uint8_t* const out = band.data() + row * stride;
            EncodeRow(format, bitmap.ScanLine(static_cast<int>(height - 1 - (first + row))), out,
                      static_cast<std::size_t>(fields.Width));
            if (!packed) std::fill(out + pixelBytes, out + stride, std::uint8_t{0});
        }
        sink(std::span(band.data(), rows * stride));
        gauge.Done(static_cast<std::int64_t>(first + rows));
    }
}

std::vector<std::uint8_t> EncodeBmp(const TBitmap& bitmap)
{
    std::vector<std::uint8_t> out;
    EncodeBmp(bitmap, [&](std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
    return out;
}

void SaveBmp(const TBitmap& bitmap, const std::string& path, const TSaveOptions& options)
{
    refuseEmpty(bitmap);  // before any file is touched
    TOutputOptions output;
    output.Replace = true;
    output.FollowLinks = true;
    output.Durable = options.Durable;
    TOutputFile file(path, output);
    EncodeBmp(bitmap, [&](std::span<const std::uint8_t> bytes) { file.Write(bytes); }, options.Progress);
    file.Commit();
}

}  // namespace korvanta
