// The red-blue exchange against a byte-by-byte reference: every length around
// the vector steps, in place and between buffers, the SSSE3 way (where the
// processor has it) and the portable way; the palette remap likewise; and
// little-endian loads and stores.

#include "platform/PixelSwap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "NoisePictures.h"
#include "platform/LittleEndian.h"

namespace korvanta {
namespace {

using namespace korvanta::test;
using TSwap = std::function<void(const std::uint8_t*, std::uint8_t*, std::size_t)>;

std::vector<std::uint8_t> Reference(std::vector<std::uint8_t> bytes, std::size_t pixelSize)
{
    for (std::size_t p = 0; p + pixelSize <= bytes.size(); p += pixelSize) std::swap(bytes[p], bytes[p + 2]);
    return bytes;
}

TEST(PixelSwap, ExchangesRedAndBlueAtEveryLength)
{
    struct Way {
        const char* name;
        TSwap swap;
        std::size_t pixelSize;
    };
    const Way ways[] = {
        {"24 bits", SwapRedBlue24, 3},
        {"24 bits, portable", SwapRedBlue24Portable, 3},
        {"32 bits", SwapRedBlue32, 4},
    };
    for (const Way& way : ways) {
        for (std::size_t pixels = 0; pixels <= 40; ++pixels) {
            SCOPED_TRACE(std::string(way.name) + ", " + std::to_string(pixels) + " pixels");
            // One byte past the pixels on each side shows a write out of bounds.
            const std::vector<std::uint8_t> source = NoiseBytes(pixels * way.pixelSize + 2, static_cast<std::uint32_t>(pixels));
            const std::vector<std::uint8_t> pixelBytes(source.begin() + 1, source.end() - 1);
            std::vector<std::uint8_t> out(source.size(), 0xA5);
            way.swap(source.data() + 1, out.data() + 1, pixels);
            EXPECT_EQ(out.front(), 0xA5);
            EXPECT_EQ(out.back(), 0xA5);
            EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 1, out.end() - 1), Reference(pixelBytes, way.pixelSize));

            std::vector<std::uint8_t> inPlace = pixelBytes;
            way.swap(inPlace.data(), inPlace.data(), pixels);
            EXPECT_EQ(inPlace, Reference(pixelBytes, way.pixelSize));
        }
    }
}

// Palette indices through a table: every index of both halves of the table
// (the vector way picks the half by the top bit), every length around the
// 64-byte steps, and nothing touched past the end.
TEST(PixelSwap, RemapsEveryByteThroughItsTable)
{
    std::array<std::uint8_t, 256> table{};
    const std::vector<std::uint8_t> noise = NoiseBytes(256, 99);
    std::copy(noise.begin(), noise.end(), table.begin());
    using TRemap = void (*)(std::uint8_t*, std::size_t, const std::array<std::uint8_t, 256>&);
    const std::pair<const char*, TRemap> ways[] = {{"best", RemapBytes}, {"portable", RemapBytesPortable}};
    for (const auto& [name, remap] : ways) {
        std::vector<std::uint8_t> all(256);
        for (std::size_t i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
        remap(all.data(), all.size(), table);
        EXPECT_TRUE(std::equal(all.begin(), all.end(), table.begin())) << name;

        for (std::size_t count = 0; count <= 200; ++count) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(count) + " bytes");
            std::vector<std::uint8_t> bytes = NoiseBytes(count + 1, static_cast<std::uint32_t>(count));
            const std::uint8_t past = bytes.back();
            std::vector<std::uint8_t> expected(bytes.begin(), bytes.end() - 1);
            for (std::uint8_t& b : expected) b = table[b];
            remap(bytes.data(), count, table);
            EXPECT_EQ(bytes.back(), past);
            EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1), expected);
        }
    }
}

TEST(LittleEndian, LoadsAndStoresLowByteFirst)
{
    std::uint8_t bytes[8];
    StoreLE64(bytes, 0x0807060504030201u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], i + 1);
    EXPECT_EQ(LoadLE16(bytes + 1), 0x0302u);
    EXPECT_EQ(LoadLE32(bytes + 3), 0x07060504u);  // at an odd address
    EXPECT_EQ(LoadLE64(bytes), 0x0807060504030201u);
    StoreLE16(bytes, 0xBBAA);
    StoreLE32(bytes + 2, 0xFFEEDDCCu);
    const std::uint8_t expected[] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 7, 8};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), bytes));
}

}  // namespace
}  // namespace korvanta
