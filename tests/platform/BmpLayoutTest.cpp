// The BMP layout written once: row strides, the plain layout that may be
// streamed (accepted exactly where the codec reads the same file to the same
// rows, refused wherever anything differs), and the headers the codec writes.

#include "platform/BmpLayout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "BmpWriter.h"
#include "NoisePictures.h"
#include "platform/BmpCodec.h"

namespace korvanta {
namespace {

using namespace korvanta::test;

// Each expected stride is the row's bits rounded up to whole bytes, then to a multiple of four: 33
// one-bit pixels need 5 bytes and take 8, while 5 pixels of 24 bits need 15 and take 16.
TEST(BmpLayout, RowStridePadsToFourBytesWithoutOverflow)
{
    struct Row {
        std::uint64_t width;
        unsigned bits;
        std::uint64_t stride;
    };
    // The last row has 2^28 pixels of 32 bits, which is 2^33 bits. A 32-bit product would wrap to
    // 0, so the expected 2^30 bytes comes out only if the sum is done in 64 bits.
    const Row rows[] = {{1, 1, 4}, {32, 1, 4}, {33, 1, 8}, {7, 4, 4}, {9, 4, 8}, {5, 8, 8},
                        {3, 16, 8}, {1, 24, 4}, {4, 24, 12}, {5, 24, 16}, {3, 32, 12},
                        // The widest row the pixel cap allows.
                        {std::uint64_t{1} << 28, 32, std::uint64_t{1} << 30}};
    for (const Row& row : rows) EXPECT_EQ(bmp::RowStride(row.width, row.bits), row.stride) << row.width << " x " << row.bits;
}

// At the 5 x 3 used below, this gives 54 header bytes and three 16-byte rows, 102 bytes in all;
// the offsets and sizes in the tests rest on that.
TBytes Plain24(int width, int height) { return EncodeBmp(NoiseCover(width, height, TPixelFormat::pf24bit, 3)); }

TEST(BmpLayout, FindsThePlainLayoutWhereTheCodecReadsTheSameRows)
{
    // A gap before the pixels and bytes after them are still plain.
    TBytes gapped = Plain24(5, 3);
    // The pixels move from 54 to 58, so the pixel offset stored at byte 10 has to move with them,
    // or a reader would take the gap for pixels.
    gapped.insert(gapped.begin() + 54, {1, 2, 3, 4});
    PutLE(gapped, 10, 58, 4);
    gapped.insert(gapped.end(), {9, 9});

    struct Row {
        const char* what;
        TBytes file;
        int bitCount, width, height;
        std::uint64_t offset, stride;
    };
    const Row rows[] = {
        {"24 bits as written", Plain24(5, 3), 24, 5, 3, 54, 16},
        {"32 bits as written", EncodeBmp(NoiseCover(3, 2, TPixelFormat::pf32bit, 1)), 32, 3, 2, 54, 12},
        {"gap and trailing bytes", gapped, 24, 5, 3, 58, 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto layout = bmp::FindPlainLayout(row.file, row.file.size());
        // Fatal on failure, because the lines below dereference the optional.
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(layout->BitCount, row.bitCount);
        EXPECT_EQ(layout->Width, row.width);
        EXPECT_EQ(layout->Height, row.height);
        EXPECT_EQ(layout->DataOffset, row.offset);
        EXPECT_EQ(layout->Stride, row.stride);
        // Rows are stored bottom-up, so the top row comes last: for 5 x 3 at 24 bits it starts at
        // 54 + 16 * 2 = 86.
        EXPECT_EQ(layout->RowOffset(0), row.offset + row.stride * static_cast<std::uint64_t>(row.height - 1));
        // The codec agrees: the top row it decodes is the one the layout names.
        const TBitmap decoded = DecodeBmp(row.file, "plain.bmp");
        // A stored pixel is blue, green, red, hence the reversed indices passed to MakeColor.
        const std::uint8_t* stored = row.file.data() + layout->RowOffset(0);
        EXPECT_EQ(decoded.GetPixel(0, 0), MakeColor(stored[2], stored[1], stored[0]));
    }
}

// Every row spoils one property of a file that would otherwise be accepted.
TEST(BmpLayout, RefusesEverythingElse)
{
    using Patch = std::function<void(TBytes&)>;
    struct Row {
        const char* what;
        Patch patch;
    };
    const Row rows[] = {
        {"top-down rows", [](TBytes& f) { PutLE(f, 22, static_cast<std::uint32_t>(-3), 4); }},
        {"8 bits", [](TBytes& f) { PutLE(f, 28, 8, 2); }},
        {"16 bits", [](TBytes& f) { PutLE(f, 28, 16, 2); }},
        {"bit fields", [](TBytes& f) { PutLE(f, 30, 3, 4); }},
        {"a 108-byte header", [](TBytes& f) { PutLE(f, 14, 108, 4); }},
        {"a palette count", [](TBytes& f) { PutLE(f, 46, 2, 4); }},
        {"two planes", [](TBytes& f) { PutLE(f, 26, 2, 2); }},
        {"no signature", [](TBytes& f) { f[1] = 'A'; }},
        {"width 0", [](TBytes& f) { PutLE(f, 18, 0, 4); }},
        {"negative width", [](TBytes& f) { PutLE(f, 18, static_cast<std::uint32_t>(-5), 4); }},
        {"over the pixel cap", [](TBytes& f) { PutLE(f, 18, 1u << 15, 4); PutLE(f, 22, 1u << 14, 4); }},
        {"offset inside the headers", [](TBytes& f) { PutLE(f, 10, 53, 4); }},
        {"offset past the end", [](TBytes& f) { PutLE(f, 10, 1000, 4); }},
        {"pixels one byte short", [](TBytes& f) { f.pop_back(); }},
        {"headers cut short", [](TBytes& f) { f.resize(53); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh file for each row, so that patches do not add up.
        TBytes file = Plain24(5, 3);
        row.patch(file);
        EXPECT_FALSE(bmp::FindPlainLayout(file, file.size()).has_value());
    }
    // The headers alone with a file size that cannot hold the pixels.
    const TBytes file = Plain24(5, 3);
    // The size is passed apart from the bytes, so the headers are enough to decide. Three 16-byte
    // rows need 48 bytes after the headers: 47 is refused and 48 accepted.
    EXPECT_FALSE(bmp::FindPlainLayout(std::span(file).first(54), 54 + 47).has_value());
    EXPECT_TRUE(bmp::FindPlainLayout(std::span(file).first(54), 54 + 48).has_value());
}

TEST(BmpLayout, PlainHeadersAreTheCodecs)
{
    for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        // At 24 bits these widths cover rows with one byte of padding (3 to 4, 15 to 16) and with
        // none (1920).
        for (const auto& [width, height] : {std::pair{1, 1}, std::pair{5, 3}, std::pair{640, 480}}) {
            const TBytes encoded = EncodeBmp(TBitmap(width, height, format));
            const auto headers = bmp::PlainHeaders(width, height, BitsPerPixel(format));
            // The range compared ends with the headers, since the encoded file goes on with
            // pixels.
            EXPECT_TRUE(std::equal(headers.begin(), headers.end(), encoded.begin()))
                << BitsPerPixel(format) << " bits, " << width << " x " << height;
        }
    }
}

}  // namespace
}  // namespace korvanta
