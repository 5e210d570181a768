// Colour-depth preparation before hiding.

#include <gtest/gtest.h>

#include "NoisePictures.h"
#include "RecordingHost.h"
#include "engine/Image.h"
#include "engine/Operation.h"

using namespace korvanta;
using namespace korvanta::test;

namespace {

// An 8-bit picture over the given palette whose pixels use index i counts[i] times.
TBitmap PaletteCover(const TPalette& palette, const std::vector<int>& counts, int width)
{
    int total = 0;
    for (const int c : counts) total += c;
    const int height = (total + width - 1) / width;
    TBitmap bitmap(width, height, TPixelFormat::pf8bit);
    bitmap.SetPalette(palette);
    std::size_t at = 0;
    for (std::size_t i = 0; i < counts.size(); ++i)
        for (int n = 0; n < counts[i]; ++n) bitmap.Bits()[at++] = static_cast<std::uint8_t>(i);
    // Fill the rest of the last row with the first used index.
    while (at < bitmap.SizeInBytes()) bitmap.Bits()[at++] = bitmap.Bits()[0];
    return bitmap;
}

TPalette DistinctPalette(std::size_t size)
{
    TPalette palette;
    for (std::size_t i = 0; i < size; ++i)
        palette.push_back({static_cast<std::uint8_t>(16 + 20 * i), static_cast<std::uint8_t>(250 - 17 * i),
                           static_cast<std::uint8_t>(40 + 9 * i), 0});
    return palette;
}

std::vector<TPaletteEntry> Variants(const TPaletteEntry& e)
{
    std::vector<TPaletteEntry> out;
    for (int r = 0; r < 2; ++r)
        for (int g = 0; g < 2; ++g)
            for (int b = 0; b < 2; ++b)
                out.push_back({static_cast<std::uint8_t>((e.Red & 0xFE) + r), static_cast<std::uint8_t>((e.Green & 0xFE) + g),
                               static_cast<std::uint8_t>((e.Blue & 0xFE) + b), 0});
    return out;
}

TEST(ConvertForHiding, MostUsedColourGivesTheFirstEightEntries)
{
    TPalette palette = DistinctPalette(8);
    palette[5] = {201, 100, 55, 0};
    TBitmap bitmap = PaletteCover(palette, {3, 2, 1, 1, 1, 9, 1, 1}, 5);
    TImageProcessEngine engine;
    TSilentProgressHost host;
    engine.ConvertForHiding(bitmap, host);
    ASSERT_EQ(bitmap.Palette().size(), 256u);
    const std::vector<TPaletteEntry> expected = {{200, 100, 54, 0}, {200, 100, 55, 0}, {200, 101, 54, 0},
                                                 {200, 101, 55, 0}, {201, 100, 54, 0}, {201, 100, 55, 0},
                                                 {201, 101, 54, 0}, {201, 101, 55, 0}};
    EXPECT_EQ(std::vector(bitmap.Palette().begin(), bitmap.Palette().begin() + 8), expected);
    EXPECT_EQ(engine.PickedColours().front(), 5);
}

// Three colours used: A (most), B, C (fewest): A at 0-7, B at 8-15, C repeated
// in the 30 groups after; every pixel keeps its colour exactly.
TEST(ConvertForHiding, FewColoursRepeatTheLastPick)
{
    const TPalette palette = DistinctPalette(6);
    TBitmap bitmap = PaletteCover(palette, {0, 0, 7, 0, 12, 3}, 11);  // A = 4, B = 2, C = 5
    const TBitmap before = bitmap;
    TImageProcessEngine engine;
    TSilentProgressHost host;
    engine.ConvertForHiding(bitmap, host);

    EXPECT_EQ(engine.PaletteSize(), 6);
    EXPECT_EQ(engine.PickedCount(), 32);
    std::vector<std::uint8_t> picks(32, 5);
    picks[0] = 4;
    picks[1] = 2;
    EXPECT_EQ(engine.PickedColours(), picks);
    const TPalette& result = bitmap.Palette();
    for (std::size_t group = 0; group < 32; ++group)
        EXPECT_EQ(std::vector(result.begin() + static_cast<long>(8 * group), result.begin() + static_cast<long>(8 * group + 8)),
                  Variants(palette[picks[group]]))
            << "group " << group;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) ASSERT_EQ(bitmap.GetPixel(x, y), before.GetPixel(x, y));
}

TEST(ConvertForHiding, TiesGoToTheHigherIndex)
{
    TBitmap bitmap = PaletteCover(DistinctPalette(8), {0, 0, 10, 0, 0, 0, 10, 4}, 8);
    TImageProcessEngine engine;
    TSilentProgressHost host;
    engine.ConvertForHiding(bitmap, host);
    ASSERT_GE(engine.PickedColours().size(), 3u);
    EXPECT_EQ(std::vector(engine.PickedColours().begin(), engine.PickedColours().begin() + 3),
              (std::vector<std::uint8_t>{6, 2, 7}));
}

// A pixel counts for the nearest entry of its colour: with two equal entries,
// the lower index takes the pixels of both.
TEST(CountColourUse, CountsByNearestEntryWithGaugeAndStatus)
{
    TPalette palette = DistinctPalette(8);
    palette[6] = palette[3];
    TBitmap bitmap = PaletteCover(palette, {1, 2, 3, 4, 5, 6, 7, 8}, 6);
    TImageProcessEngine engine;
    TRecordingHost host;
    TColourUse use;
    engine.CountColourUse(bitmap, use, host);

    TColourUse expected{};
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            ++expected[static_cast<std::size_t>(bitmap.NearestPaletteIndex(bitmap.GetPixel(x, y)))].Count;
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(use[i].Count, expected[i].Count) << i;
        EXPECT_TRUE(use[i].Free);
    }
    EXPECT_EQ(use[6].Count, 0);
    EXPECT_EQ(host.Gauge1().MinValue(), 0);
    EXPECT_EQ(host.Gauge1().MaxValue(), bitmap.Width() * bitmap.Height());
    EXPECT_EQ(host.Gauge1().Progress(), bitmap.Width() * bitmap.Height());
    EXPECT_EQ(host.Statuses.back(), "HELLLL");
}

TEST(ConvertForHiding, TrueColourAndEmptyPicturesStayUnchanged)
{
    TImageProcessEngine engine;
    TSilentProgressHost host;
    for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        TBitmap bitmap = NoiseCover(9, 7, format, 1);
        const TBitmap before = bitmap;
        engine.ConvertForHiding(bitmap, host);
        EXPECT_EQ(bitmap, before);
    }
    TBitmap empty(0, 0, TPixelFormat::pf8bit);
    const TBitmap before = empty;
    engine.ConvertForHiding(empty, host);
    EXPECT_EQ(empty, before);
    EXPECT_EQ(engine.PickedCount(), 0);
}

// 1-bit and 15/16-bit colour values cannot keep a changed least significant
// bit; hiding in them as they are loses the file. They are raised to 24 bits,
// colours kept, and the file then reveals. Every format round-trips.
TEST(ConvertForHiding, EveryFormatCarriesAFileAfterConversion)
{
    const TPixelFormat formats[] = {TPixelFormat::pf1bit,  TPixelFormat::pf4bit,  TPixelFormat::pf8bit,
                                    TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                    TPixelFormat::pf32bit};
    for (const TPixelFormat format : formats) {
        SCOPED_TRACE(BitsPerPixel(format));
        const TBitmap cover = NoiseCover(31, 17, format, 77);
        const std::vector<std::uint8_t> content = NoiseBytes(static_cast<std::size_t>(CapacityOf(cover) - 17), 1);

        auto hideAndReveal = [&](TBitmap bitmap) {
            TSilentProgressHost host;
            TKeystream keystream;
            keystream.init_PRNG("warna");
            TOperationEngine engine;
            engine.StartWalk(bitmap);
            engine.EmbedFile(bitmap, keystream, host, "isi.bin", content);
            keystream.init_PRNG("warna");
            engine.StartWalk(bitmap);
            TExtractResult result = engine.ReadRecordHeader(bitmap, keystream);
            if (result.DataSize >= 0) engine.ExtractContent(bitmap, host, result);
            return result;
        };

        TBitmap converted = cover;
        TImageProcessEngine image;
        TSilentProgressHost host;
        image.ConvertForHiding(converted, host);
        const TExtractResult result = hideAndReveal(converted);
        EXPECT_EQ(result.StoredName, "isi.bin");
        EXPECT_EQ(result.Content, content);

        const bool raised = format == TPixelFormat::pf1bit || format == TPixelFormat::pf15bit ||
                            format == TPixelFormat::pf16bit;
        if (raised) {
            EXPECT_EQ(converted.PixelFormat(), TPixelFormat::pf24bit);
            for (int y = 0; y < cover.Height(); ++y)
                for (int x = 0; x < cover.Width(); ++x) ASSERT_EQ(converted.GetPixel(x, y), cover.GetPixel(x, y));
            EXPECT_NE(hideAndReveal(cover).Content, content) << "the unconverted picture would have lost the file";
        }
        if (format == TPixelFormat::pf4bit || format == TPixelFormat::pf8bit) {
            EXPECT_EQ(converted.PixelFormat(), TPixelFormat::pf8bit);
            EXPECT_EQ(converted.Palette().size(), 256u);
        }
    }
}

}  // namespace
