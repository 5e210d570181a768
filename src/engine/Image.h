#pragma once
// TImageProcessEngine: prepares a picture so that every bit the hiding engine
// writes survives in it. 24/32-bit pictures already can; 8-bit pictures get a
// 256-entry palette made of the 32 most used colours, each in all 8
// combinations of the least significant bits of red, green and blue, so every
// changed colour is in the palette exactly; 4-bit pictures are raised to 8 bits
// first; 1-bit and 15/16-bit pictures, whose colour values cannot hold a
// changed bit, are raised to 24 bits (every colour kept).
//
// The desktop program's TImageProcess owns one engine for the run; the state
// of the last conversion (ColourUse, PaletteSize, PickedColours, PickedCount)
// stays readable until the next. The conversion works on the hide's working
// bitmap only, never on the picture of a document window.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/Texts.h"
#include "platform/Bitmap.h"
#include "platform/Gauge.h"

namespace korvanta {

struct TColourUseEntry {
    std::int32_t Count = 0;
    bool Free = true;
};
using TColourUse = std::array<TColourUseEntry, 256>;

inline constexpr int kHidingColours = 32;

class TImageProcessEngine {
public:
    void ConvertForHiding(TBitmap& bitmap, TProgressHost& host);
    // 4 → 8 bits per pixel through the fixed 256-colour palette, then
    // BuildHidingPalette. (The desktop program's round trip of the raised
    // picture through a BMP file reads back the same pixels, so it is left out.)
    void Convert4To8(TBitmap& bitmap, TProgressHost& host);
    // Replaces the palette of an 8-bit picture by the hiding palette; every
    // pixel takes its nearest colour there. A picture whose palette yields no
    // entries, or that has no pixel to count, is left unchanged.
    void BuildHidingPalette(TBitmap& bitmap, TProgressHost& host);
    // Per palette index: how many pixels have it as their colour's nearest
    // entry. Sets the status text "HELLLL" once a pixel is counted; the gauge
    // runs from 0 to W x H, reported after each row.
    void CountColourUse(const TBitmap& bitmap, TColourUse& use, TProgressHost& host);
    // Picks the free entry with the largest non-zero count (ties to the highest
    // index) into index; when none is left, index keeps the previous pick,
    // which is picked again. Returns false (and picks nothing) when there is
    // neither a candidate nor a previous pick (index < 0).
    bool PickMostUsed(TColourUse& use, int& index);

    const TColourUse& ColourUse() const { return ColourUse_; }
    std::int32_t PaletteSize() const { return PaletteSize_; }
    const std::vector<std::uint8_t>& PickedColours() const { return PickedColours_; }
    std::int32_t PickedCount() const { return PickedCount_; }

private:
    TColourUse ColourUse_{};
    std::int32_t PaletteSize_ = 0;
    std::vector<std::uint8_t> PickedColours_;
    std::int32_t PickedCount_ = 0;
};

}  // namespace korvanta
