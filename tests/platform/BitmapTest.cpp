// TBitmap: sizes and formats, per-pixel access, nearest palette colour, palette
// and format changes.

#include "platform/Bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/Errors.h"

namespace korvanta {
namespace {

constexpr TPixelFormat kAllFormats[] = {TPixelFormat::pf1bit,  TPixelFormat::pf4bit,  TPixelFormat::pf8bit,
                                        TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                        TPixelFormat::pf32bit};

// The rule itself, written out plainly: least sum of squared differences,
// ties to the lowest index.
int BruteForceNearest(const TPalette& palette, TColor c)
{
    int best = -1;
    int bestDistance = 0;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const int dr = palette[i].Red - RedOf(c);
        const int dg = palette[i].Green - GreenOf(c);
        const int db = palette[i].Blue - BlueOf(c);
        const int d = dr * dr + dg * dg + db * db;
        if (best < 0 || d < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = d;
        }
    }
    return best;
}

TColor EntryColor(const TPaletteEntry& e) { return MakeColor(e.Red, e.Green, e.Blue); }

TEST(Bitmap, FormatsHaveTheirDepthAndLayout)
{
    struct Row {
        TPixelFormat format;
        int bits;
        bool palette;
        int bytesPerPixel;
        std::size_t paletteSize;
    };
    const Row rows[] = {
        {TPixelFormat::pf1bit, 1, true, 1, 2},     {TPixelFormat::pf4bit, 4, true, 1, 16},
        {TPixelFormat::pf8bit, 8, true, 1, 256},   {TPixelFormat::pf15bit, 15, false, 3, 0},
        {TPixelFormat::pf16bit, 16, false, 3, 0},  {TPixelFormat::pf24bit, 24, false, 3, 0},
        {TPixelFormat::pf32bit, 32, false, 4, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bits);
        EXPECT_EQ(BitsPerPixel(row.format), row.bits);
        EXPECT_EQ(IsPaletteFormat(row.format), row.palette);
        const TBitmap bitmap(5, 3, row.format);
        EXPECT_EQ(bitmap.Width(), 5);
        EXPECT_EQ(bitmap.Height(), 3);
        EXPECT_EQ(bitmap.BytesPerPixel(), row.bytesPerPixel);
        EXPECT_EQ(bitmap.RowBytes(), 5u * static_cast<std::size_t>(row.bytesPerPixel));
        EXPECT_EQ(bitmap.SizeInBytes(), 15u * static_cast<std::size_t>(row.bytesPerPixel));
        EXPECT_EQ(bitmap.Palette().size(), row.paletteSize);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(bitmap.GetPixel(x, y), 0u);
    }
    EXPECT_EQ(TBitmap(2, 2, TPixelFormat::pf1bit).Palette(), (TPalette{{0, 0, 0, 0}, {255, 255, 255, 0}}));
    EXPECT_EQ(TBitmap(2, 2, TPixelFormat::pf4bit).Palette(), StandardPalette16());
    EXPECT_EQ(TBitmap(2, 2, TPixelFormat::pf8bit).Palette(), FixedPalette256());
}

TEST(Bitmap, EmptyAndRefusedSizes)
{
    const TBitmap none;
    EXPECT_TRUE(none.Empty());
    EXPECT_EQ(none.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(none.GetPixel(0, 0), kColorOutside);
    EXPECT_TRUE(TBitmap(0, 7, TPixelFormat::pf8bit).Empty());

    EXPECT_THROW(TBitmap(-1, 1, TPixelFormat::pf24bit), EInvalidOperation);
    EXPECT_THROW(TBitmap(1, -1, TPixelFormat::pf24bit), EInvalidOperation);
    // Over the pixel cap, including a product that overflows 32 bits.
    EXPECT_THROW(TBitmap(1 << 14, (1 << 14) + 1, TPixelFormat::pf8bit), EInvalidOperation);
    EXPECT_THROW(TBitmap(65536, 65536, TPixelFormat::pf8bit), EInvalidOperation);
}

TEST(Bitmap, PixelsOutsideReadAllOnesAndIgnoreWrites)
{
    for (TPixelFormat format : kAllFormats) {
        SCOPED_TRACE(BitsPerPixel(format));
        TBitmap bitmap(3, 2, format);
        const TBitmap before = bitmap;
        const int points[][2] = {{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {3, 2}, {-1, -1}, {1 << 30, 0}, {0, -(1 << 30)}};
        for (const auto& p : points) {
            EXPECT_EQ(bitmap.GetPixel(p[0], p[1]), kColorOutside);
            bitmap.SetPixel(p[0], p[1], 0x00FFFFFF);
        }
        EXPECT_EQ(bitmap, before);
    }
}

TEST(Bitmap, MovedFromBitmapIsEmpty)
{
    for (TPixelFormat format : kAllFormats) {
        SCOPED_TRACE(BitsPerPixel(format));
        TBitmap source(4, 3, format);
        source.SetPixel(1, 1, MakeColor(255, 255, 255));
        const TBitmap copy = source;

        TBitmap moved(std::move(source));
        EXPECT_EQ(moved, copy);
        EXPECT_TRUE(source.Empty());  // NOLINT(bugprone-use-after-move): the state after a move is the point
        EXPECT_EQ(source.GetPixel(1, 1), kColorOutside);
        source.SetPixel(1, 1, 0);  // must not write into storage it no longer has

        TBitmap assigned;
        assigned = std::move(moved);
        EXPECT_EQ(assigned, copy);
        EXPECT_EQ(moved.Width(), 0);  // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(moved.GetPixel(0, 0), kColorOutside);
    }
}

// Small pictures live on the heap, large ones (from 2 MiB) in memory mapped
// from the system: either way a new picture is zero, a copy is its own and
// equal, and a change in the last byte tells two pictures apart.
TEST(Bitmap, PixelStorageOfEverySizeStartsZeroAndCopiesDeep)
{
    for (const int side : {3, 837, 1200}) {
        SCOPED_TRACE(side);
        TBitmap picture(side, side, TPixelFormat::pf24bit);
        const std::uint8_t* bits = picture.Bits();
        EXPECT_TRUE(std::all_of(bits, bits + picture.SizeInBytes(), [](std::uint8_t b) { return b == 0; }));
        TBitmap copy = picture;
        EXPECT_NE(copy.Bits(), picture.Bits());
        EXPECT_EQ(copy, picture);
        copy.Bits()[copy.SizeInBytes() - 1] = 1;
        EXPECT_NE(copy, picture);
        EXPECT_EQ(picture.Bits()[picture.SizeInBytes() - 1], 0);
        copy = picture;
        EXPECT_EQ(copy, picture);
    }
}

TEST(Bitmap, DirectColourFormatsStoreWhatTheyHold)
{
    struct Row {
        TPixelFormat format;
        TColor set;
        TColor expected;
    };
    const Row rows[] = {
        {TPixelFormat::pf24bit, 0x00123456, 0x00123456},
        {TPixelFormat::pf24bit, 0xAB010203, 0x00010203},  // the high byte is no colour
        {TPixelFormat::pf32bit, 0x00FEDCBA, 0x00FEDCBA},
        {TPixelFormat::pf15bit, 0x00FFFFFF, 0x00F8F8F8},
        {TPixelFormat::pf15bit, 0x00070707, 0x00000000},
        {TPixelFormat::pf15bit, 0x00123456, 0x00103050},
        {TPixelFormat::pf16bit, 0x00FFFFFF, 0x00F8FCF8},
        {TPixelFormat::pf16bit, 0x00030303, 0x00000000},
        {TPixelFormat::pf16bit, 0x00123456, 0x00103450},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << BitsPerPixel(row.format) << " bits, colour " << std::hex << row.set);
        TBitmap bitmap(2, 2, row.format);
        bitmap.SetPixel(1, 1, row.set);
        EXPECT_EQ(bitmap.GetPixel(1, 1), row.expected);
        EXPECT_EQ(bitmap.GetPixel(0, 1), 0u);
    }
}

TEST(Bitmap, LayoutIsTopRowFirstRedGreenBlue)
{
    TBitmap rgb(2, 2, TPixelFormat::pf24bit);
    rgb.SetPixel(1, 0, MakeColor(1, 2, 3));
    rgb.SetPixel(0, 1, MakeColor(4, 5, 6));
    const std::vector<std::uint8_t> expected{0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(rgb.Bits(), rgb.Bits() + rgb.SizeInBytes()), expected);
    EXPECT_EQ(rgb.ScanLine(1), rgb.Bits() + 6);

    // 32 bits: the fourth byte is the picture's own and survives colour writes.
    TBitmap rgba(1, 1, TPixelFormat::pf32bit);
    rgba.Bits()[3] = 0x7F;
    rgba.SetPixel(0, 0, MakeColor(9, 8, 7));
    EXPECT_EQ(rgba.Bits()[3], 0x7F);
    EXPECT_EQ(rgba.GetPixel(0, 0), MakeColor(9, 8, 7));

    TBitmap indexed(3, 1, TPixelFormat::pf4bit);
    indexed.SetPixel(2, 0, MakeColor(255, 255, 0));
    EXPECT_EQ(indexed.Bits()[2], 11);  // yellow in the standard palette
}

TEST(Bitmap, NearestColourTiesGoToTheLowestIndex)
{
    TBitmap bitmap(1, 1, TPixelFormat::pf8bit);
    // Entries 1 and 3 are equally far from (10, 10, 10); entry 2 is a duplicate of 1.
    bitmap.SetPalette({{200, 0, 0, 0}, {0, 10, 10, 0}, {0, 10, 10, 0}, {20, 10, 10, 0}, {10, 10, 30, 0}});
    EXPECT_EQ(bitmap.NearestPaletteIndex(MakeColor(10, 10, 10)), 1);
    bitmap.SetPixel(0, 0, MakeColor(10, 10, 10));
    EXPECT_EQ(bitmap.Bits()[0], 1);
    EXPECT_EQ(bitmap.GetPixel(0, 0), MakeColor(0, 10, 10));
    // An exact colour is found even when a lower index is close.
    EXPECT_EQ(bitmap.NearestPaletteIndex(MakeColor(20, 10, 10)), 3);
    EXPECT_EQ(TBitmap(1, 1, TPixelFormat::pf24bit).NearestPaletteIndex(0), -1);
}

// The search prunes by green and SetPixel remembers answers; both must agree
// with the plain rule for every kind of palette, also after the palette changed.
TEST(Bitmap, NearestColourAgreesWithBruteForce)
{
    std::mt19937 random(20240607);
    auto byte = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
    std::vector<TPalette> palettes{FixedPalette256(), StandardPalette16()};
    for (int n : {1, 2, 7, 200, 256}) {
        TPalette p;
        for (int i = 0; i < n; ++i) p.push_back({byte(), byte(), byte(), 0});
        palettes.push_back(p);
    }
    TPalette coarse;  // many equal greens and many ties
    for (int i = 0; i < 256; ++i)
        coarse.push_back({static_cast<std::uint8_t>((i & 3) * 64), 128, static_cast<std::uint8_t>((i >> 2 & 3) * 64), 0});
    palettes.push_back(coarse);

    TBitmap bitmap(64, 64, TPixelFormat::pf8bit);
    for (const TPalette& palette : palettes) {
        SCOPED_TRACE(palette.size());
        bitmap.SetPalette(palette);
        for (int i = 0; i < 4096; ++i) {
            const TColor c = MakeColor(byte(), byte(), byte());
            const int expected = BruteForceNearest(palette, c);
            ASSERT_EQ(bitmap.NearestPaletteIndex(c), expected) << std::hex << c;
            const int x = i % 64;
            const int y = i / 64;
            bitmap.SetPixel(x, y, c);
            ASSERT_EQ(bitmap.Bits()[i], expected) << std::hex << c;
            ASSERT_EQ(bitmap.GetPixel(x, y), EntryColor(palette[static_cast<std::size_t>(expected)]));
            bitmap.SetPixel(x, y, c);  // the remembered answer
            ASSERT_EQ(bitmap.Bits()[i], expected) << std::hex << c;
        }
    }
}

TEST(Bitmap, SetPaletteRedrawsByNearestColour)
{
    TBitmap bitmap(4, 1, TPixelFormat::pf8bit);
    bitmap.SetPixel(0, 0, MakeColor(255, 0, 0));
    bitmap.SetPixel(1, 0, MakeColor(0, 0, 255));
    bitmap.SetPixel(2, 0, MakeColor(255, 255, 255));
    bitmap.SetPixel(3, 0, MakeColor(60, 60, 60));
    bitmap.SetPalette({{0, 0, 0, 0}, {250, 10, 10, 0}, {250, 250, 250, 0}, {10, 10, 250, 0}});
    EXPECT_EQ(std::vector<std::uint8_t>(bitmap.Bits(), bitmap.Bits() + 4), (std::vector<std::uint8_t>{1, 3, 2, 0}));
    EXPECT_EQ(bitmap.GetPixel(2, 0), MakeColor(250, 250, 250));
    // Setting a pixel after the change uses the new palette, not a stale memory.
    bitmap.SetPixel(0, 0, MakeColor(255, 0, 0));
    EXPECT_EQ(bitmap.Bits()[0], 1);

    // A smaller palette keeps every index inside it.
    bitmap.SetPalette({{255, 255, 255, 0}});
    for (int x = 0; x < 4; ++x) EXPECT_EQ(bitmap.Bits()[x], 0);
    EXPECT_EQ(bitmap.Palette().size(), 1u);
}

TEST(Bitmap, SetPaletteRefusesWrongSizesAndFormats)
{
    TBitmap mono(1, 1, TPixelFormat::pf1bit);
    TBitmap four(1, 1, TPixelFormat::pf4bit);
    TBitmap rgb(1, 1, TPixelFormat::pf24bit);
    EXPECT_THROW(mono.SetPalette({}), EInvalidOperation);
    EXPECT_THROW(mono.SetPalette(TPalette(3)), EInvalidOperation);
    EXPECT_THROW(four.SetPalette(TPalette(17)), EInvalidOperation);
    EXPECT_THROW(rgb.SetPalette(TPalette(2)), EInvalidOperation);
    EXPECT_EQ(mono.Palette().size(), 2u);
    EXPECT_EQ(four.Palette(), StandardPalette16());
    EXPECT_NO_THROW(four.SetPalette(TPalette(16)));
}

// A palette given at construction is taken as it is, with every pixel at
// index 0, and follows SetPalette's rules.
TEST(Bitmap, ConstructedWithItsOwnPalette)
{
    const TPalette palette{{9, 8, 7, 0}, {1, 2, 3, 0}, {200, 100, 50, 0}};
    const TBitmap bitmap(5, 4, TPixelFormat::pf4bit, palette);
    EXPECT_EQ(bitmap.Palette(), palette);
    EXPECT_TRUE(std::all_of(bitmap.Bits(), bitmap.Bits() + bitmap.SizeInBytes(), [](std::uint8_t i) { return i == 0; }));
    EXPECT_EQ(bitmap.GetPixel(4, 3), MakeColor(9, 8, 7));
    EXPECT_EQ(bitmap.NearestPaletteIndex(MakeColor(199, 101, 50)), 2) << "the lookup knows the palette";
    EXPECT_THROW(TBitmap(1, 1, TPixelFormat::pf1bit, {}), EInvalidOperation);
    EXPECT_THROW(TBitmap(1, 1, TPixelFormat::pf4bit, TPalette(17)), EInvalidOperation);
    EXPECT_THROW(TBitmap(1, 1, TPixelFormat::pf24bit, TPalette(2)), EInvalidOperation);
}

TEST(Bitmap, FixedPalettesHoldTheirColours)
{
    const TPalette& standard = StandardPalette16();
    ASSERT_EQ(standard.size(), 16u);
    EXPECT_EQ(standard[0], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(standard[9], (TPaletteEntry{255, 0, 0, 0}));
    EXPECT_EQ(standard[15], (TPaletteEntry{255, 255, 255, 0}));

    const TPalette& fixed = FixedPalette256();
    ASSERT_EQ(fixed.size(), 256u);
    EXPECT_TRUE(std::equal(standard.begin(), standard.end(), fixed.begin()));
    auto holds = [&](int r, int g, int b) {
        return std::find(fixed.begin(), fixed.end(),
                         TPaletteEntry{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                       static_cast<std::uint8_t>(b), 0}) != fixed.end();
    };
    for (int r = 0; r < 256; r += 51)
        for (int g = 0; g < 256; g += 51)
            for (int b = 0; b < 256; b += 51) EXPECT_TRUE(holds(r, g, b)) << r << ' ' << g << ' ' << b;
    // A grey is never further than 5 from a grey of the palette.
    for (int level = 0; level < 256; ++level) {
        const TPaletteEntry& e = fixed[static_cast<std::size_t>(BruteForceNearest(fixed, MakeColor(
            static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(level))))];
        EXPECT_EQ(e.Red, e.Green);
        EXPECT_EQ(e.Green, e.Blue);
        EXPECT_LE(std::abs(e.Red - level), 5) << level;
    }
}

TEST(Bitmap, RaisingFourBitsToEightKeepsColoursThroughTheFixedPalette)
{
    TBitmap bitmap(16, 2, TPixelFormat::pf4bit);
    bitmap.SetPalette({{0, 0, 0, 0}, {255, 0, 0, 0}, {96, 96, 96, 0}, {1, 2, 3, 0}});
    for (int x = 0; x < 16; ++x) bitmap.Bits()[x] = static_cast<std::uint8_t>(x % 4);
    const TBitmap before = bitmap;

    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap.Palette(), FixedPalette256());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(bitmap.GetPixel(x, y),
                      EntryColor(FixedPalette256()[static_cast<std::size_t>(
                          BruteForceNearest(FixedPalette256(), before.GetPixel(x, y)))]));
    EXPECT_EQ(bitmap.GetPixel(1, 0), MakeColor(255, 0, 0));  // held exactly
    EXPECT_EQ(bitmap.GetPixel(2, 0), MakeColor(94, 94, 94));  // the nearest grey of the ramp
}

TEST(Bitmap, SetPixelFormatConvertsEveryPixel)
{
    TBitmap rgb(3, 2, TPixelFormat::pf24bit);
    const TColor colours[] = {0x00000000, 0x00FFFFFF, 0x00123456, 0x00FF0000, 0x0000FF01, 0x00808080};
    for (int i = 0; i < 6; ++i) rgb.SetPixel(i % 3, i / 3, colours[i]);

    struct Row {
        TPixelFormat format;
        TColor mask;  // the bits the format keeps of a colour it holds exactly
    };
    const Row direct[] = {{TPixelFormat::pf32bit, 0x00FFFFFF},
                          {TPixelFormat::pf16bit, 0x00F8FCF8},
                          {TPixelFormat::pf15bit, 0x00F8F8F8}};
    for (const Row& row : direct) {
        SCOPED_TRACE(BitsPerPixel(row.format));
        TBitmap converted = rgb;
        converted.SetPixelFormat(row.format);
        EXPECT_EQ(converted.PixelFormat(), row.format);
        EXPECT_TRUE(converted.Palette().empty());
        for (int i = 0; i < 6; ++i) EXPECT_EQ(converted.GetPixel(i % 3, i / 3), colours[i] & row.mask);
    }

    // Up to 24 bits and back is exact.
    TBitmap wide = rgb;
    wide.SetPixelFormat(TPixelFormat::pf32bit);
    wide.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(wide, rgb);

    // Down to a palette format: the nearest colour of that depth's fixed palette.
    const TPalette blackWhite{{0, 0, 0, 0}, {255, 255, 255, 0}};
    const struct {
        TPixelFormat format;
        const TPalette& palette;
    } palettes[] = {{TPixelFormat::pf1bit, blackWhite},
                    {TPixelFormat::pf4bit, StandardPalette16()},
                    {TPixelFormat::pf8bit, FixedPalette256()}};
    for (const auto& row : palettes) {
        SCOPED_TRACE(BitsPerPixel(row.format));
        TBitmap converted = rgb;
        converted.SetPixelFormat(row.format);
        EXPECT_EQ(converted.Palette(), row.palette);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(converted.GetPixel(i % 3, i / 3),
                      EntryColor(row.palette[static_cast<std::size_t>(BruteForceNearest(row.palette, colours[i]))]));
        // ... and back up to 24 bits keeps those palette colours.
        TBitmap back = converted;
        back.SetPixelFormat(TPixelFormat::pf24bit);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(back.GetPixel(i % 3, i / 3), converted.GetPixel(i % 3, i / 3));
    }

    TBitmap same = rgb;
    same.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(same, rgb);
}

}  // namespace
}  // namespace korvanta
