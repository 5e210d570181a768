// The figures the properties dialog and `korvanta-cli info` both show.

#include <gtest/gtest.h>

#include "engine/PictureFacts.h"
#include "platform/Bitmap.h"

using namespace korvanta;

namespace {

// Memory is the pixel data as stored (a 15-bit pixel takes 16 bits), C is
// (W x H x 3) div 8 at every depth, the largest file C - 17 or none.
TEST(PictureFacts, EveryDepth)
{
    struct Case {
        int W, H;
        TPixelFormat Format;
        int Bits;
        std::int64_t Memory;
        std::int32_t Capacity;
        std::int64_t LargestFile;
    };
    const Case cases[] = {
        {10, 10, TPixelFormat::pf24bit, 24, 300, 37, 20},
        {10, 5, TPixelFormat::pf8bit, 8, 50, 18, 1},
        {5, 3, TPixelFormat::pf4bit, 4, 7, 5, -1},
        {10, 10, TPixelFormat::pf1bit, 1, 12, 37, 20},
        {10, 10, TPixelFormat::pf15bit, 15, 200, 37, 20},
        {10, 10, TPixelFormat::pf16bit, 16, 200, 37, 20},
        {10, 10, TPixelFormat::pf32bit, 32, 400, 37, 20},
        {7, 3, TPixelFormat::pf15bit, 15, 42, 7, -1},
        {46, 1, TPixelFormat::pf24bit, 24, 138, 17, 0},
        {0, 0, TPixelFormat::pf24bit, 24, 0, 0, -1},
        {16384, 16384, TPixelFormat::pf32bit, 32, std::int64_t{1} << 30, 100663296, 100663279},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " at " + std::to_string(c.Bits) + " bits");
        const TPictureFacts facts = FactsOf(c.W, c.H, c.Format);
        EXPECT_EQ(facts.Width, c.W);
        EXPECT_EQ(facts.Height, c.H);
        EXPECT_EQ(facts.BitsPerPixel, c.Bits);
        EXPECT_EQ(facts.Memory, c.Memory);
        EXPECT_EQ(facts.Capacity, c.Capacity);
        EXPECT_EQ(facts.LargestFile, c.LargestFile);
    }
    const TBitmap bitmap(10, 10, TPixelFormat::pf15bit);
    EXPECT_EQ(FactsOf(bitmap).Memory, 200);
}

}  // namespace
