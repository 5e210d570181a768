// The BMP codec: round trips of every pixel format, the file layout we write,
// hostile headers, run-length edge cases, and the file-level promises (a
// refused load changes nothing, a failed save destroys nothing).

#include "platform/BmpCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "AllocationProbe.h"
#include "BmpWriter.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/Gauge.h"

namespace korvanta {
namespace {

using namespace korvanta::test;
namespace fs = std::filesystem;
using Bytes = TBytes;

void Put16(Bytes& b, std::size_t at, std::uint32_t v) { PutLE(b, at, v, 2); }
void Put32(Bytes& b, std::size_t at, std::uint32_t v) { PutLE(b, at, v, 4); }

// Offsets of the fields that hostile files play with.
constexpr std::size_t kOffBits = 10, kHeaderSize = 14, kWidth = 18, kHeight = 22, kPlanes = 26, kBitCount = 28,
                      kCompression = 30, kColorsUsed = 46, kMasks = 54;

const std::vector<std::array<std::uint8_t, 3>> kFourColours{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// 8 bits, 4 x 2, rows bottom-up: bottom row 3 2 1 0, top row 0 1 2 3.
TBmpLayout Palette8()
{
    TBmpLayout s;
    s.palette = kFourColours;
    s.pixels = {3, 2, 1, 0, 0, 1, 2, 3};
    return s;
}

// 16 bits 5-6-5 in bit fields, 2 x 2.
TBmpLayout BitFields16()
{
    TBmpLayout s;
    s.width = 2;
    s.bitCount = 16;
    s.compression = 3;
    s.masks = {0xF800, 0x07E0, 0x001F};
    s.pixels = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};
    return s;
}

// RLE8, 4 x 2: a run of two 1s, the end of a row, two literal pixels, the end.
TBmpLayout RunLength8()
{
    TBmpLayout s = Palette8();
    s.compression = 1;
    s.pixels = {2, 1, 0, 0, 0, 3, 2, 3, 1, 0, 0, 1};
    return s;
}

std::vector<std::uint8_t> Indices(const TBitmap& b) { return {b.Bits(), b.Bits() + b.SizeInBytes()}; }

const std::string kName = "hostile.bmp";

TEST(BmpCodec, ReadsTheBaseFixtures)
{
    const TBitmap p8 = DecodeBmp(MakeBmp(Palette8()), kName);
    EXPECT_EQ(p8.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(p8.Palette().size(), 4u);
    EXPECT_EQ(Indices(p8), (Bytes{0, 1, 2, 3, 3, 2, 1, 0}));  // top row first

    TBmpLayout topDown = Palette8();
    topDown.height = -2;
    EXPECT_EQ(Indices(DecodeBmp(MakeBmp(topDown), kName)), (Bytes{3, 2, 1, 0, 0, 1, 2, 3}));

    const TBitmap b16 = DecodeBmp(MakeBmp(BitFields16()), kName);
    EXPECT_EQ(b16.PixelFormat(), TPixelFormat::pf16bit);
    EXPECT_EQ(b16.GetPixel(0, 1), MakeColor(248, 0, 0));
    EXPECT_EQ(b16.GetPixel(1, 1), MakeColor(0, 252, 0));
    EXPECT_EQ(b16.GetPixel(0, 0), MakeColor(0, 0, 248));
    EXPECT_EQ(b16.GetPixel(1, 0), MakeColor(248, 252, 248));

    EXPECT_EQ(Indices(DecodeBmp(MakeBmp(RunLength8()), kName)), (Bytes{2, 3, 1, 0, 1, 1, 0, 0}));
}

// Bit fields decide the format: the two usual 16-bit layouts keep their grid,
// anything else is held in 24 bits; 32-bit pictures keep the byte outside the
// colours, or the alpha value.
TEST(BmpCodec, BitFieldsChooseTheFormatAndScaleValues)
{
    struct Row {
        const char* what;
        std::uint16_t bitCount;
        std::vector<std::uint32_t> masks;
        std::uint32_t headerSize;
        std::uint32_t pixel;
        TPixelFormat format;
        TColor colour;
        int fourth;  // -1: no fourth byte
    };
    const Row rows[] = {
        {"5-5-5", 16, {0x7C00, 0x03E0, 0x001F}, 40, 0x7FFF, TPixelFormat::pf15bit, MakeColor(248, 248, 248), -1},
        {"5-6-5", 16, {0xF800, 0x07E0, 0x001F}, 40, 0x0841, TPixelFormat::pf16bit, MakeColor(8, 8, 8), -1},
        {"4-4-4-4", 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 56, 0xF9A5, TPixelFormat::pf24bit, MakeColor(0x90, 0xA0, 0x50), -1},
        {"BGRX", 32, {0xFF0000, 0xFF00, 0xFF}, 40, 0x7F112233, TPixelFormat::pf32bit, MakeColor(0x11, 0x22, 0x33), 0x7F},
        {"XBGR", 32, {0xFF000000, 0xFF0000, 0xFF00}, 52, 0x11223344, TPixelFormat::pf32bit, MakeColor(0x11, 0x22, 0x33), 0x44},
        {"10-10-10-2", 32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, 56, 0xBFF003FF, TPixelFormat::pf32bit,
         MakeColor(0xFF, 0x00, 0xFF), 0x80},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TBmpLayout s;
        s.width = 1;
        s.height = 1;
        s.bitCount = row.bitCount;
        s.compression = 3;
        s.headerSize = row.headerSize;
        s.masks = row.masks;
        s.pixels.assign(4, 0);
        for (int i = 0; i < row.bitCount / 8; ++i) s.pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(row.pixel >> (8 * i));
        const TBitmap b = DecodeBmp(MakeBmp(s), kName);
        EXPECT_EQ(b.PixelFormat(), row.format);
        EXPECT_EQ(b.GetPixel(0, 0), row.colour);
        if (row.fourth >= 0) {
            EXPECT_EQ(b.Bits()[3], row.fourth);
        }
    }
}

// Every hostile header is refused with a message that names the file and the
// fault. The base files above are valid; each row breaks one thing.
TEST(BmpCodec, RefusesHostileFiles)
{
    using Patch = std::function<void(Bytes&)>;
    struct Row {
        const char* what;
        std::function<TBmpLayout()> base;
        Patch patch;
        const char* message;
        TGraphicFault reason;
        std::vector<std::int64_t> figures;  // empty: not checked
    };
    auto set32 = [](std::size_t at, std::uint32_t v) { return [=](Bytes& b) { Put32(b, at, v); }; };
    auto set16 = [](std::size_t at, std::uint32_t v) { return [=](Bytes& b) { Put16(b, at, v); }; };
    const Row rows[] = {
        {"empty file", Palette8, [](Bytes& b) { b.clear(); }, "the file is empty", TGraphicFault::Empty, {}},
        {"not a BMP", Palette8, [](Bytes& b) { b[0] = 'G'; b[1] = 'I'; }, "signature", TGraphicFault::NoSignature, {}},
        {"header size 20", Palette8, set32(kHeaderSize, 20), "unknown size of 20", TGraphicFault::UnknownHeaderSize, {20}},
        {"header size huge", Palette8, set32(kHeaderSize, 0xFFFFFFF0), "unknown size", TGraphicFault::UnknownHeaderSize, {}},
        {"width 0", Palette8, set32(kWidth, 0), "width is 0", TGraphicFault::Width, {0}},
        {"width negative", Palette8, set32(kWidth, static_cast<std::uint32_t>(-4)), "width is -4", TGraphicFault::Width, {-4}},
        {"height 0", Palette8, set32(kHeight, 0), "height is 0", TGraphicFault::ZeroHeight, {}},
        {"over the pixel cap", Palette8, [](Bytes& b) { Put32(b, kWidth, 1u << 15); Put32(b, kHeight, (1u << 13) + 1); }, "more than the limit", TGraphicFault::TooManyPixels, {}},
        {"height INT32_MIN", Palette8, set32(kHeight, 0x80000000u), "more than the limit", TGraphicFault::TooManyPixels, {}},
        {"width and height at 2^31-1", Palette8, [](Bytes& b) { Put32(b, kWidth, 0x7FFFFFFF); Put32(b, kHeight, 0x7FFFFFFF); }, "more than the limit", TGraphicFault::TooManyPixels, {}},
        {"2 planes", Palette8, set16(kPlanes, 2), "2 colour planes", TGraphicFault::Planes, {2}},
        {"0 bits per pixel", Palette8, set16(kBitCount, 0), "0 bits per pixel", TGraphicFault::UnsupportedDepth, {0}},
        {"2 bits per pixel", Palette8, set16(kBitCount, 2), "2 bits per pixel", TGraphicFault::UnsupportedDepth, {2}},
        {"7 bits per pixel", Palette8, set16(kBitCount, 7), "7 bits per pixel", TGraphicFault::UnsupportedDepth, {7}},
        {"64 bits per pixel", Palette8, set16(kBitCount, 64), "64 bits per pixel", TGraphicFault::UnsupportedDepth, {64}},
        {"palette of 257", Palette8, set32(kColorsUsed, 257), "257 entries, more than 256", TGraphicFault::PaletteTooLarge, {257}},
        {"palette count 2^32-1", Palette8, set32(kColorsUsed, 0xFFFFFFFF), "more than 256", TGraphicFault::PaletteTooLarge, {}},
        {"offset past the end", Palette8, set32(kOffBits, 1000), "past the end of the file", TGraphicFault::OffsetPastEnd, {}},
        {"offset 2^32-1", Palette8, set32(kOffBits, 0xFFFFFFFF), "past the end of the file", TGraphicFault::OffsetPastEnd, {}},
        {"offset inside the headers", Palette8, set32(kOffBits, 20), "inside its headers", TGraphicFault::OffsetInsideHeaders, {20, 54}},
        {"offset leaves no palette", Palette8, set32(kOffBits, 54), "no palette entries", TGraphicFault::NoPalette, {}},
        {"offset leaves too few rows", Palette8, set32(kOffBits, 74), "ends early", TGraphicFault::PixelDataEndsEarly, {4, 8}},
        {"unknown compression", Palette8, set32(kCompression, 9), "compression code 9", TGraphicFault::UnknownCompression, {9}},
        {"JPEG inside", Palette8, set32(kCompression, 4), "JPEG", TGraphicFault::JpegInside, {}},
        {"PNG inside", Palette8, set32(kCompression, 5), "PNG", TGraphicFault::PngInside, {}},
        {"RLE4 on 8 bits", Palette8, set32(kCompression, 2), "RLE4 compression with 8 bits", TGraphicFault::CompressionForDepth, {2, 8}},
        {"bit fields on 8 bits", Palette8, set32(kCompression, 3), "bit fields with 8 bits", TGraphicFault::CompressionForDepth, {3, 8}},
        {"RLE top-down", RunLength8, set32(kHeight, static_cast<std::uint32_t>(-2)), "top-down", TGraphicFault::TopDownRunLength, {}},
        {"RLE without end", RunLength8, [](Bytes& b) { b.erase(b.end() - 2, b.end()); }, "ends before the end", TGraphicFault::RunLengthEndsEarly, {}},
        {"RLE cut inside a literal run", RunLength8, [](Bytes& b) { b.erase(b.end() - 3, b.end()); }, "ends before the end", TGraphicFault::RunLengthEndsEarly, {}},
        {"RLE cut inside a move", RunLength8, [](Bytes& b) { b[b.size() - 1] = 2; }, "ends before the end", TGraphicFault::RunLengthEndsEarly, {}},
        {"red mask 0", BitFields16, set32(kMasks, 0), "red mask is 0", TGraphicFault::MaskZero, {0}},
        {"blue mask 0", BitFields16, set32(kMasks + 8, 0), "blue mask is 0", TGraphicFault::MaskZero, {2}},
        {"overlapping masks", BitFields16, set32(kMasks + 4, 0x0FE0), "overlaps", TGraphicFault::MaskOverlaps, {1, 0x0FE0}},
        {"mask in two runs", BitFields16, set32(kMasks, 0xF001), "not one run", TGraphicFault::MaskNotOneRun, {0, 0xF001}},
        {"mask beyond 16 bits", BitFields16, set32(kMasks, 0x1F0000), "beyond 16 bits", TGraphicFault::MaskTooWide, {0, 0x1F0000, 16}},
        {"masks cut off", BitFields16, [](Bytes& b) { b.resize(60); Put32(b, kOffBits, 60); }, "colour masks", TGraphicFault::EndsInsideMasks, {60, 66}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes file = MakeBmp(row.base());
        row.patch(file);
        try {
            DecodeBmp(file, kName);
            ADD_FAILURE() << "accepted";
        } catch (const EInvalidGraphic& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(kName), std::string::npos) << message;
            EXPECT_NE(message.find(row.message), std::string::npos) << message;
            EXPECT_EQ(e.Reason, row.reason) << message;
            EXPECT_EQ(e.Path, kName);
            if (!row.figures.empty()) {
                EXPECT_EQ(e.Figures, row.figures) << message;
            }
        }
    }
}

// Cut anywhere, each base file is refused, never read past its end (the
// sanitizer build would see that).
TEST(BmpCodec, RefusesEveryTruncation)
{
    for (const auto& base : {Palette8, BitFields16, RunLength8}) {
        const Bytes whole = MakeBmp(base());
        for (std::size_t size = 0; size < whole.size(); ++size) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            EXPECT_THROW(DecodeBmp(cut, kName), EInvalidGraphic) << size << " of " << whole.size() << " bytes";
        }
    }
}

TEST(BmpCodec, HugePicturesAreRefusedBeforeAnythingIsAllocated)
{
    struct Row {
        std::uint32_t width, height;
    };
    // Over the cap; and exactly at the cap (256 MiB at 8 bits) with no pixel data.
    for (const Row& row : {Row{1u << 16, 1u << 16}, Row{1u << 14, 1u << 14}}) {
        Bytes file = MakeBmp(Palette8());
        Put32(file, kWidth, row.width);
        Put32(file, kHeight, row.height);
        const TAllocationProbe probe;
        EXPECT_THROW(DecodeBmp(file, kName), EInvalidGraphic);
        EXPECT_LT(probe.Largest(), std::size_t{1} << 16) << row.width << " x " << row.height;
    }
}

// Runs and moves that leave the row or the picture are clipped, and indices
// beyond the palette are clamped to its last entry.
TEST(BmpCodec, RunLengthPositionsAndIndicesAreClamped)
{
    struct Row {
        const char* what;
        std::uint32_t compression;
        Bytes data;
        Bytes expected;  // top row first, 4 x 2
    };
    const Row rows[] = {
        {"run longer than the row", 1, {255, 2, 0, 0, 1, 1, 0, 1}, {1, 0, 0, 0, 2, 2, 2, 2}},
        {"literal run past the row", 1, {0, 2, 3, 0, 0, 6, 1, 1, 1, 1, 1, 1, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"move past the picture", 1, {0, 2, 200, 200, 4, 1, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"move within the picture", 1, {0, 2, 1, 1, 2, 3, 0, 1}, {0, 3, 3, 0, 0, 0, 0, 0}},
        {"index beyond the palette", 1, {2, 200, 0, 3, 9, 1, 2, 0, 0, 1}, {0, 0, 0, 0, 3, 3, 3, 1}},
        {"rows past the top", 1, {0, 0, 0, 0, 0, 0, 4, 1, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"rows ended without end code", 1, {4, 1, 0, 0, 4, 2, 0, 0}, {2, 2, 2, 2, 1, 1, 1, 1}},
        {"RLE4 run and literal", 2, {3, 0x12, 0, 3, 0x31, 0x20, 0, 1}, {0, 0, 0, 0, 1, 2, 1, 3}},
        {"RLE4 literal continues the row", 2, {1, 0x20, 0, 3, 0x31, 0x20, 0, 1}, {0, 0, 0, 0, 2, 3, 1, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TBmpLayout s = Palette8();
        s.compression = row.compression;
        if (row.compression == 2) s.bitCount = 4;
        s.pixels = row.data;
        EXPECT_EQ(Indices(DecodeBmp(MakeBmp(s), kName)), row.expected);
    }

    // Uncompressed indices past the palette are clamped the same way.
    TBmpLayout s = Palette8();
    s.pixels = {0, 4, 255, 1, 3, 3, 3, 3};
    EXPECT_EQ(Indices(DecodeBmp(MakeBmp(s), kName)), (Bytes{3, 3, 3, 3, 0, 3, 3, 1}));
}

TEST(BmpCodec, AcceptsOtherHeaders)
{
    // OS/2 1.x core header: 16-bit sizes and 3-byte palette entries.
    Bytes core(14 + 12 + 4 * 3 + 8, 0);
    core[0] = 'B';
    core[1] = 'M';
    Put32(core, kOffBits, 14 + 12 + 12);
    Put32(core, kHeaderSize, 12);
    Put16(core, 18, 4);
    Put16(core, 20, 2);
    Put16(core, 22, 1);
    Put16(core, 24, 8);
    const std::uint8_t palette[] = {0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 0};  // blue, green, red
    std::copy(std::begin(palette), std::end(palette), core.begin() + 26);
    const std::uint8_t pixels[] = {3, 2, 1, 0, 0, 1, 2, 3};
    std::copy(std::begin(pixels), std::end(pixels), core.begin() + 38);
    const TBitmap fromCore = DecodeBmp(core, kName);
    const TBitmap fromInfo = DecodeBmp(MakeBmp(Palette8()), kName);
    EXPECT_EQ(fromCore, fromInfo);

    for (std::uint32_t size : {16u, 52u, 56u, 64u, 108u, 124u}) {
        SCOPED_TRACE(size);
        TBmpLayout s = Palette8();
        s.headerSize = size;
        const Bytes file = MakeBmp(s);
        TBitmap b;
        ASSERT_NO_THROW(b = DecodeBmp(file, kName));
        EXPECT_EQ(Indices(b), Indices(fromInfo));
        EXPECT_EQ(b.GetPixel(3, 0), MakeColor(0, 0, 255));
    }
}

TBitmap Sample(TPixelFormat format, int width, int height)
{
    TBitmap bitmap(width, height, format);
    if (IsPaletteFormat(format)) {
        TPalette palette;
        const std::size_t n = format == TPixelFormat::pf1bit ? 2 : format == TPixelFormat::pf4bit ? 13 : 200;
        for (std::size_t i = 0; i < n; ++i)
            palette.push_back({static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(255 - i),
                               static_cast<std::uint8_t>(i * 101), 0});
        bitmap.SetPalette(palette);
    }
    unsigned seed = 99;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            bitmap.SetPixel(x, y, (seed >> 8) & 0xFFFFFF);
        }
    if (format == TPixelFormat::pf32bit)
        for (std::size_t i = 3; i < bitmap.SizeInBytes(); i += 4) bitmap.Bits()[i] = static_cast<std::uint8_t>(i * 7);
    return bitmap;
}

constexpr TPixelFormat kAllFormats[] = {TPixelFormat::pf1bit,  TPixelFormat::pf4bit,  TPixelFormat::pf8bit,
                                        TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                        TPixelFormat::pf32bit};

// Widths around the row padding of every depth; the palette of a palette
// picture comes back with its exact size.
TEST(BmpCodec, EveryFormatRoundTripsExactly)
{
    for (TPixelFormat format : kAllFormats)
        for (int width : {1, 2, 3, 5, 7, 8, 9, 31, 33}) {
            SCOPED_TRACE(::testing::Message() << BitsPerPixel(format) << " bits, width " << width);
            const TBitmap original = Sample(format, width, 3);
            const TBitmap back = DecodeBmp(EncodeBmp(original), kName);
            EXPECT_EQ(back.PixelFormat(), original.PixelFormat());
            EXPECT_EQ(back, original);
        }
}

TEST(BmpCodec, WritesAStandardHeader)
{
    struct Row {
        TPixelFormat format;
        std::uint16_t bitCount;
        std::uint32_t compression;
        std::uint32_t colorsUsed;
        std::uint32_t offset;
    };
    const Row rows[] = {
        {TPixelFormat::pf1bit, 1, 0, 2, 54 + 8},        {TPixelFormat::pf4bit, 4, 0, 13, 54 + 52},
        {TPixelFormat::pf8bit, 8, 0, 200, 54 + 800},    {TPixelFormat::pf15bit, 16, 0, 0, 54},
        {TPixelFormat::pf16bit, 16, 3, 0, 54 + 12},     {TPixelFormat::pf24bit, 24, 0, 0, 54},
        {TPixelFormat::pf32bit, 32, 0, 0, 54},
    };
    auto u16 = [](const Bytes& b, std::size_t at) { return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8); };
    auto u32 = [&](const Bytes& b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; };
    for (const Row& row : rows) {
        SCOPED_TRACE(BitsPerPixel(row.format));
        const Bytes file = EncodeBmp(Sample(row.format, 5, 3));
        const std::uint32_t stride = (5u * row.bitCount + 31) / 32 * 4;
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(u32(file, 2), file.size());
        EXPECT_EQ(u32(file, kOffBits), row.offset);
        EXPECT_EQ(u32(file, kHeaderSize), 40u);
        EXPECT_EQ(u32(file, kWidth), 5u);
        EXPECT_EQ(u32(file, kHeight), 3u);  // positive: bottom-up
        EXPECT_EQ(u16(file, kPlanes), 1u);
        EXPECT_EQ(u16(file, kBitCount), row.bitCount);
        EXPECT_EQ(u32(file, kCompression), row.compression);
        EXPECT_EQ(u32(file, 34), stride * 3);
        EXPECT_EQ(u32(file, kColorsUsed), row.colorsUsed);
        EXPECT_EQ(file.size(), row.offset + stride * 3);
    }
    EXPECT_THROW(EncodeBmp(TBitmap()), EInvalidOperation);
}

class BmpFiles : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    static void write(const std::string& file, const Bytes& bytes) { WriteBytes(file, bytes); }
    static Bytes read(const std::string& file) { return ReadBytes(file); }

    TTempDir dir_;
};

TEST_F(BmpFiles, SaveAndLoadThroughFiles)
{
    const TBitmap original = Sample(TPixelFormat::pf8bit, 17, 9);
    original.SaveToFile(path("a.bmp"));
    TBitmap loaded;
    loaded.LoadFromFile(path("a.bmp"));
    EXPECT_EQ(loaded, original);
    // Saving over an existing file replaces it and leaves nothing else behind.
    const TBitmap other = Sample(TPixelFormat::pf24bit, 3, 3);
    other.SaveToFile(path("a.bmp"));
    loaded.LoadFromFile(path("a.bmp"));
    EXPECT_EQ(loaded, other);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 1);
}

// Files are read and written a band of rows (about 1 MiB) at a time: pictures
// of several bands, in each way of storing rows, come and go unchanged and
// with the same bytes as in memory.
TEST_F(BmpFiles, PicturesOfManyBandsGoThroughFilesUnchanged)
{
    const std::pair<TPixelFormat, int> pictures[] = {
        {TPixelFormat::pf24bit, 1001}, {TPixelFormat::pf32bit, 777}, {TPixelFormat::pf8bit, 1531},
        {TPixelFormat::pf1bit, 8197}, {TPixelFormat::pf16bit, 1009}};
    for (const auto& [format, width] : pictures) {
        SCOPED_TRACE(BitsPerPixel(format));
        const TBitmap original = Sample(format, width, 1100);
        original.SaveToFile(path("big.bmp"));
        EXPECT_EQ(read(path("big.bmp")), EncodeBmp(original));
        TBitmap loaded;
        loaded.LoadFromFile(path("big.bmp"));
        EXPECT_EQ(loaded, original);
    }
}

TEST_F(BmpFiles, ARefusedLoadChangesNothing)
{
    Bytes cut = MakeBmp(Palette8());
    cut.resize(cut.size() - 1);
    write(path("cut.bmp"), cut);
    write(path("empty.bmp"), {});
    fs::create_directory(dir_ / "folder.bmp");

    const TBitmap original = Sample(TPixelFormat::pf4bit, 5, 5);
    struct Row {
        std::string file;
        bool inOut;  // EInOutError rather than EInvalidGraphic
    };
    for (const Row& row : {Row{"cut.bmp", false}, Row{"empty.bmp", false}, Row{"folder.bmp", true}, Row{"missing.bmp", true}}) {
        SCOPED_TRACE(row.file);
        TBitmap bitmap = original;
        try {
            bitmap.LoadFromFile(path(row.file));
            ADD_FAILURE() << "accepted";
        } catch (const EKorvantaError& e) {
            EXPECT_EQ(dynamic_cast<const EInOutError*>(&e) != nullptr, row.inOut) << e.what();
            EXPECT_NE(std::string(e.what()).find(path(row.file)), std::string::npos) << e.what();
        }
        EXPECT_EQ(bitmap, original);
    }
}

TEST_F(BmpFiles, AFailedSaveLeavesTheOldFile)
{
    const Bytes old = EncodeBmp(Sample(TPixelFormat::pf24bit, 2, 2));
    write(path("keep.bmp"), old);
    // An empty picture cannot be saved: refused before the file is touched.
    EXPECT_THROW(TBitmap().SaveToFile(path("keep.bmp")), EInvalidOperation);
    EXPECT_EQ(read(path("keep.bmp")), old);
    // A folder in the way: the rename fails and the temporary file goes away.
    fs::create_directory(dir_ / "folder.bmp");
    fs::create_directory(dir_ / "folder.bmp" / "inside");
    try {
        Sample(TPixelFormat::pf24bit, 2, 2).SaveToFile(path("folder.bmp"));
        ADD_FAILURE() << "saved over a folder";
    } catch (const EInOutError& e) {
        EXPECT_NE(std::string(e.what()).find(path("folder.bmp")), std::string::npos) << e.what();
        EXPECT_NE(e.ErrorCode, 0);
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.bmp" / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 2);
}

// A gauge given to a load or a save runs over the rows, band by band, up to
// the picture's height, and gets its former range back at rest afterwards,
// also when the load fails.
TEST_F(BmpFiles, LoadAndSaveRunAGaugeOverTheRows)
{
    const TBitmap original = Sample(TPixelFormat::pf24bit, 1001, 1100);  // about three bands
    TGauge gauge;
    gauge.SetMaxValue(40);
    gauge.SetMinValue(10);
    std::vector<int> seen;
    gauge.SetListener([&](const TGauge& g) { seen.push_back(g.MaxValue() == 1100 ? g.Progress() : -1); });
    const auto rowsSeen = [&] {
        std::vector<int> rows;
        std::copy_if(seen.begin(), seen.end(), std::back_inserter(rows), [](int r) { return r > 0; });
        seen.clear();
        return rows;
    };
    const auto atRest = [&] {
        EXPECT_EQ(gauge.MinValue(), 10);
        EXPECT_EQ(gauge.MaxValue(), 40);
        EXPECT_EQ(gauge.Progress(), 10);
    };

    TSaveOptions options;
    options.Durable = false;
    options.Progress = &gauge;
    original.SaveToFile(path("big.bmp"), options);
    std::vector<int> rows = rowsSeen();
    EXPECT_GE(rows.size(), 3u);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    EXPECT_EQ(rows.back(), 1100);
    atRest();

    TBitmap loaded;
    loaded.LoadFromFile(path("big.bmp"), &gauge);
    EXPECT_EQ(loaded, original);
    rows = rowsSeen();
    EXPECT_GE(rows.size(), 3u);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    EXPECT_EQ(rows.back(), 1100);
    atRest();

    // Run-length data that stops after its first row: refused while the
    // gauge runs.
    TBmpLayout rle;
    rle.width = 4;
    rle.height = 3;
    rle.compression = 1;  // BI_RLE8
    rle.palette = {{0, 0, 0}, {255, 255, 255}};
    rle.pixels = {4, 1, 0, 0};  // a run of four, end of row, and no end of picture
    write(path("rle.bmp"), MakeBmp(rle));
    EXPECT_THROW(loaded.LoadFromFile(path("rle.bmp"), &gauge), EInvalidGraphic);
    EXPECT_FALSE(seen.empty());
    atRest();
}

}  // namespace
}  // namespace korvanta
