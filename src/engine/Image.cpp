#include "engine/Image.h"

#include <algorithm>

namespace korvanta {

namespace {

// How many pixels of a palette picture hold each index; the gauge learns the
// pixels counted after each row. Four tables take turns, so that a run of one
// index does not wait on its own count.
std::array<std::int64_t, 256> CountIndices(const TBitmap& bitmap, TGauge& gauge)
{
    const int width = bitmap.Width();
    std::array<std::array<std::uint32_t, 256>, 4> counts{};
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            ++counts[0][row[x]];
            ++counts[1][row[x + 1]];
            ++counts[2][row[x + 2]];
            ++counts[3][row[x + 3]];
        }
        for (; x < width; ++x) ++counts[0][row[x]];
        gauge.SetProgress((y + 1) * width);
    }
    std::array<std::int64_t, 256> perIndex{};
    for (const auto& table : counts)
        for (std::size_t i = 0; i < 256; ++i) perIndex[i] += table[i];
    return perIndex;
}

}  // namespace

void TImageProcessEngine::ConvertForHiding(TBitmap& bitmap, TProgressHost& host)
{
    switch (bitmap.PixelFormat()) {
    case TPixelFormat::pf4bit: Convert4To8(bitmap, host); break;
    case TPixelFormat::pf8bit: BuildHidingPalette(bitmap, host); break;
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit:
        // Their stored colours cannot take a changed least significant bit:
        // hiding in them as they are would report success and lose the file.
        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        break;
    case TPixelFormat::pf24bit:
    case TPixelFormat::pf32bit: break;
    }
}

void TImageProcessEngine::Convert4To8(TBitmap& bitmap, TProgressHost& host)
{
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    BuildHidingPalette(bitmap, host);
}

void TImageProcessEngine::BuildHidingPalette(TBitmap& bitmap, TProgressHost& host)
{
    const TPalette original = bitmap.Palette();
    PaletteSize_ = static_cast<std::int32_t>(std::min<std::size_t>(original.size(), 256));
    PickedCount_ = 0;
    PickedColours_.clear();
    if (PaletteSize_ == 0) return;

    CountColourUse(bitmap, ColourUse_, host);
    int index = -1;
    for (int n = 0; n < kHidingColours; ++n)
        if (!PickMostUsed(ColourUse_, index)) return;

    TPalette palette;
    palette.reserve(256);
    for (const std::uint8_t q : PickedColours_) {
        const TPaletteEntry& e = original[q];
        for (std::uint8_t r = 0; r < 2; ++r)
            for (std::uint8_t g = 0; g < 2; ++g)
                for (std::uint8_t b = 0; b < 2; ++b)
                    palette.push_back({static_cast<std::uint8_t>((e.Red & 0xFEu) + r),
                                       static_cast<std::uint8_t>((e.Green & 0xFEu) + g),
                                       static_cast<std::uint8_t>((e.Blue & 0xFEu) + b), 0});
    }
    bitmap.SetPalette(std::move(palette));
}

void TImageProcessEngine::CountColourUse(const TBitmap& bitmap, TColourUse& use, TProgressHost& host)
{
    use.fill(TColourUseEntry{});
    TGauge& gauge = host.Gauge1();
    gauge.SetMinValue(0);
    gauge.SetMaxValue(bitmap.Width() * bitmap.Height());
    if (bitmap.Empty()) return;
    host.ShowStatus(kCountingStatus);

    const int width = bitmap.Width();
    if (IsPaletteFormat(bitmap.PixelFormat()) && !bitmap.Palette().empty()) {
        // A pixel's colour is its palette entry, whose nearest entry is fixed per
        // index: count indices, then map each index once.
        const std::array<std::int64_t, 256> perIndex = CountIndices(bitmap, gauge);
        const TPalette& palette = bitmap.Palette();
        for (std::size_t i = 0; i < palette.size(); ++i) {
            if (perIndex[i] == 0) continue;
            const TPaletteEntry& e = palette[i];
            const int nearest = bitmap.NearestPaletteIndex(MakeColor(e.Red, e.Green, e.Blue));
            use[static_cast<std::size_t>(nearest)].Count += static_cast<std::int32_t>(perIndex[i]);
        }
        return;
    }
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < width; ++x) {
            const int nearest = bitmap.NearestPaletteIndex(bitmap.GetPixel(x, y));
            if (nearest >= 0) ++use[static_cast<std::size_t>(nearest)].Count;
        }
        gauge.SetProgress((y + 1) * width);
    }
}

bool TImageProcessEngine::PickMostUsed(TColourUse& use, int& index)
{
    std::int32_t best = 0;
    bool found = false;
    for (int i = 0; i < PaletteSize_; ++i) {
        const TColourUseEntry& e = use[static_cast<std::size_t>(i)];
        if (e.Free && e.Count != 0 && e.Count >= best) {
            index = i;
            best = e.Count;
            found = true;
        }
    }
    if (!found && index < 0) return false;
    use[static_cast<std::size_t>(index)].Free = false;
    PickedColours_.push_back(static_cast<std::uint8_t>(index));
    ++PickedCount_;
    return true;
}

}  // namespace korvanta
