#pragma once
// Reproducible noise: pictures of every pixel format and byte strings, so
// that a test's data is neither uniform nor random from run to run.

#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"

namespace korvanta::test {

// A picture of the given format filled with reproducible noise (palette
// indices stay inside the palette, 15/16-bit colours on their grid, the fourth
// byte of 32-bit pixels noisy too).
inline TBitmap NoiseCover(int width, int height, TPixelFormat format, std::uint32_t seed)
{
    TBitmap bitmap(width, height, format);
    std::uint32_t state = seed * 2654435761u + 1u;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    if (IsPaletteFormat(format)) {
        const std::size_t entries = bitmap.Palette().size();
        for (std::size_t i = 0; i < bitmap.SizeInBytes(); ++i)
            bitmap.Bits()[i] = static_cast<std::uint8_t>(next() % entries);
    } else if (format == TPixelFormat::pf24bit || format == TPixelFormat::pf32bit) {
        for (std::size_t i = 0; i < bitmap.SizeInBytes(); ++i) bitmap.Bits()[i] = static_cast<std::uint8_t>(next());
    } else {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, next() & 0xFFFFFFu);
    }
    return bitmap;
}

inline std::vector<std::uint8_t> NoiseBytes(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = seed;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

}  // namespace korvanta::test
