#pragma once
// BMP files written byte by byte, the way the format describes them: an
// oracle independent of the codec under test (it shares no code with
// src/platform), and the base that hostile-file tests edit.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "FileBytes.h"

namespace korvanta::test {

// What MakeBmp writes: a file header, an info header of headerSize bytes
// (its fields up to the bit count for 12/16 bytes, compression and palette
// count for 40 and more), masks (after a 40-byte header, else inside the
// header), the palette, then pixels exactly as given (rows as the file
// stores them, padding included).
struct TBmpLayout {
    std::uint32_t headerSize = 40;
    std::int32_t width = 4;
    std::int32_t height = 2;
    std::uint16_t bitCount = 8;
    std::uint32_t compression = 0;
    std::vector<std::array<std::uint8_t, 3>> palette;  // red, green, blue
    std::vector<std::uint32_t> masks;
    TBytes pixels;
};

TBytes MakeBmp(const TBmpLayout& layout);

// An uncompressed 24-bit BMP with a 40-byte header, rows bottom-up;
// pixel(x, y) gives 0x00BBGGRR for the picture as displayed (y = 0 on top).
TBytes MakeBmp24(int width, int height, const std::function<std::uint32_t(int x, int y)>& pixel);

// A 24-bit picture of smooth, unremarkable colours.
TBytes MakeCover(int width, int height);

// Stores value little-endian in bytes [at, at + size).
void PutLE(TBytes& file, std::size_t at, std::uint32_t value, int size);

}  // namespace korvanta::test
