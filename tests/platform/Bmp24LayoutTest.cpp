// The 24-bit rows of a BMP file hold blue, green, red per pixel, bottom row
// first, padded to 4 bytes; the codec's block-wise byte swap must give exactly
// that layout at every width (whole blocks, the remainder, and both together).

#include <gtest/gtest.h>

#include "platform/Bitmap.h"
#include "platform/BmpCodec.h"

using namespace korvanta;

TEST(Bmp24Layout, EveryWidthStoresBlueGreenRedBottomUp)
{
    for (int width = 1; width <= 23; ++width) {
        const int height = 3;
        TBitmap bitmap(width, height, TPixelFormat::pf24bit);
        for (std::size_t i = 0; i < bitmap.SizeInBytes(); ++i)
            bitmap.Bits()[i] = static_cast<std::uint8_t>(i * 37 + static_cast<std::size_t>(width));
        const std::vector<std::uint8_t> file = EncodeBmp(bitmap);
        const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
        ASSERT_EQ(file.size(), 54 + stride * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* stored = file.data() + 54 + static_cast<std::size_t>(height - 1 - y) * stride + 3 * x;
                const TColor c = bitmap.GetPixel(x, y);
                ASSERT_EQ(stored[0], BlueOf(c)) << width << " " << x << "," << y;
                ASSERT_EQ(stored[1], GreenOf(c));
                ASSERT_EQ(stored[2], RedOf(c));
            }
        EXPECT_EQ(DecodeBmp(file, "layout.bmp"), bitmap) << width;
    }
}
