#pragma once
// TPictureFacts: what a picture is and what it can carry, as the properties
// dialog shows it and `korvanta-cli info` prints it: width, height, bits per
// pixel, the memory its pixel data takes, its capacity C and the largest file
// a hide accepts. Both front ends take the figures from FactsOf alone.

#include <cstdint>

namespace korvanta {

class TBitmap;
enum class TPixelFormat : std::uint8_t;

struct TPictureFacts {
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 0;
    // The bytes the pixels take as stored, W x H x bits div 8, with no row
    // padding, palette or header. A 15-bit pixel is stored in 16 bits.
    std::int64_t Memory = 0;
    // C = (W x H x 3) div 8, whatever the pixel format.
    std::int32_t Capacity = 0;
    // C - 17, or -1 when not even an empty file fits.
    std::int64_t LargestFile = -1;
};

TPictureFacts FactsOf(int width, int height, TPixelFormat format);
TPictureFacts FactsOf(const TBitmap& bitmap);

}  // namespace korvanta
