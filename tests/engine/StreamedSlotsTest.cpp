// Streamed slots: a picture's rows passed through a small band buffer give
// exactly the bits that the same rows held whole in memory give, whatever
// the band size (several rows, one row, parts of a row) and wherever a record
// byte straddles two bands; a hide hands every row on once, in order.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "NoisePictures.h"
#include "engine/Operation.h"
#include "engine/StreamedSlots.h"

using namespace korvanta;
using namespace korvanta::test;

namespace {

// Rows as a BMP file keeps them, in memory: padding and unused bytes 0xA5.
// Reads come from Stored; what a hide hands on lands in Written at the same
// place, and Handed counts the pixels handed on, which must arrive in walk
// order.
class TMemoryRows final : public TRowSource, public TRowSink {
public:
    TMemoryRows(const TBitmap& picture, int pixelBytes, bool bottomUp)
    {
        shape_ = {picture.Width(), picture.Height(), pixelBytes,
                  (static_cast<std::size_t>(picture.Width()) * static_cast<std::size_t>(pixelBytes) + 3) / 4 * 4,
                  bottomUp};
        Stored.assign(shape_.Stride * static_cast<std::size_t>(shape_.Height), 0xA5);
        for (int y = 0; y < shape_.Height; ++y)
            for (int x = 0; x < shape_.Width; ++x) {
                const TColor c = picture.GetPixel(x, y);
                std::uint8_t* p = Stored.data() + RowAt(y) + static_cast<std::size_t>(x * pixelBytes);
                p[0] = BlueOf(c);
                p[1] = GreenOf(c);
                p[2] = RedOf(c);
            }
        Written.assign(Stored.size(), 0);
    }

    // The same rows held whole: what the in-memory slot access works on.
    TBgrRows Whole(std::vector<std::uint8_t>& bytes) const
    {
        const auto stride = static_cast<std::ptrdiff_t>(shape_.Stride);
        return {bytes.data() + RowAt(0), shape_.BottomUp ? -stride : stride, shape_.Width, shape_.Height,
                shape_.PixelBytes};
    }

    const TShape& Shape() const override { return shape_; }
    void ReadRows(int row, int rows, std::uint8_t* bytes) override
    {
        std::memcpy(bytes, Stored.data() + FirstStored(row, rows), shape_.Stride * static_cast<std::size_t>(rows));
    }
    void ReadPixels(int row, int x, int count, std::uint8_t* bytes) override
    {
        std::memcpy(bytes, Stored.data() + PixelAt(row, x), static_cast<std::size_t>(count * shape_.PixelBytes));
    }
    void WriteRows(int row, int rows, std::uint8_t* bytes) override
    {
        Arrive(row, 0, rows * shape_.Width);
        std::memcpy(Written.data() + FirstStored(row, rows), bytes, shape_.Stride * static_cast<std::size_t>(rows));
    }
    void WritePixels(int row, int x, int count, const std::uint8_t* bytes) override
    {
        Arrive(row, x, count);
        std::memcpy(Written.data() + PixelAt(row, x), bytes, static_cast<std::size_t>(count * shape_.PixelBytes));
        if (x + count == shape_.Width) {
            const std::size_t padding = RowAt(row) + static_cast<std::size_t>(shape_.Width * shape_.PixelBytes);
            std::memcpy(Written.data() + padding, Stored.data() + padding,
                        shape_.Stride - static_cast<std::size_t>(shape_.Width * shape_.PixelBytes));
        }
    }

    std::vector<std::uint8_t> Stored;
    std::vector<std::uint8_t> Written;
    std::int64_t Handed = 0;

private:
    std::size_t RowAt(int y) const
    {
        return shape_.Stride * static_cast<std::size_t>(shape_.BottomUp ? shape_.Height - 1 - y : y);
    }
    std::size_t FirstStored(int row, int rows) const { return shape_.BottomUp ? RowAt(row + rows - 1) : RowAt(row); }
    std::size_t PixelAt(int row, int x) const { return RowAt(row) + static_cast<std::size_t>(x * shape_.PixelBytes); }
    void Arrive(int row, int x, int pixels)
    {
        ASSERT_EQ(std::int64_t{row} * shape_.Width + x, Handed) << "rows handed on out of order";
        Handed += pixels;
    }

    TShape shape_;
};

class TMemorySource final : public TContentSource {
public:
    explicit TMemorySource(std::span<const std::uint8_t> content) : content_(content) {}
    void Read(std::uint8_t* buffer, std::size_t size) override
    {
        std::copy_n(content_.data() + offset_, size, buffer);
        offset_ += size;
    }

private:
    std::span<const std::uint8_t> content_;
    std::size_t offset_ = 0;
};

void Hide(TSlotWriter& slots, int width, std::string_view name, std::span<const std::uint8_t> content)
{
    TKeystream keystream;
    keystream.init_PRNG("aliran");
    TOperationEngine engine;
    engine.StartWalk(width);
    TSilentProgressHost host;
    TMemorySource source(content);
    engine.EmbedFile(slots, keystream, host, name, static_cast<std::int32_t>(content.size()), source);
}

TExtractResult Reveal(TSlotReader& slots, int width)
{
    TKeystream keystream;
    keystream.init_PRNG("aliran");
    TFallbackSizeGenerator fallback;
    TOperationEngine engine(fallback);
    engine.StartWalk(width);
    TSilentProgressHost host;
    TExtractResult result = engine.ReadRecordHeader(slots, keystream);
    if (result.DataSize >= 0) engine.ExtractContent(slots, host, result);
    return result;
}

struct TCase {
    int W, H, PixelBytes;
    std::size_t Budget;
};

// Bands of many rows, of one row, and parts of rows (budgets below a row's
// bytes); widths that are and are not multiples of 8 pixels.
const TCase kCases[] = {
    {13, 11, 3, std::size_t{1} << 20}, {13, 11, 3, 100}, {13, 11, 3, 40}, {13, 11, 3, 30}, {13, 11, 4, 60},
    {61, 23, 3, 400},                  {61, 23, 4, 100}, {1, 60, 3, 4},   {1, 60, 4, 8},   {40, 30, 3, 37},
    {64, 9, 4, 64},
};

TEST(StreamedSlots, HideGivesTheRowsInMemoryAndHandsEveryRowOnOnceInOrder)
{
    for (const TCase& c : kCases)
        for (const bool bottomUp : {true, false})
            for (const std::size_t payload : {std::size_t{10}, std::size_t{0}}) {
                SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " " + std::to_string(c.PixelBytes) +
                             " bytes, budget " + std::to_string(c.Budget) + (bottomUp ? " bottom-up" : " top-down") +
                             (payload == 0 ? ", filled" : ", 10 bytes"));
                const TBitmap picture = NoiseCover(c.W, c.H, TPixelFormat::pf24bit, static_cast<std::uint32_t>(c.W * c.H));
                TMemoryRows rows(picture, c.PixelBytes, bottomUp);
                // Filled: past the last slot, so the end of the picture is crossed too.
                const std::vector<std::uint8_t> content =
                    NoiseBytes(payload != 0 ? payload : static_cast<std::size_t>(CapacityOf(picture)), 4);

                std::vector<std::uint8_t> expected = rows.Stored;
                Hide(*MakeSlotWriter(rows.Whole(expected)), c.W, "abc.bin", content);

                TStreamedSlotWriter streamed(rows, rows, c.Budget);
                Hide(streamed, c.W, "abc.bin", content);
                streamed.Finish();
                EXPECT_EQ(rows.Handed, std::int64_t{c.W} * c.H);
                EXPECT_EQ(rows.Written, expected);
            }
}

TEST(StreamedSlots, RevealReadsWhatTheRowsInMemoryRead)
{
    for (const TCase& c : kCases)
        for (const bool bottomUp : {true, false}) {
            SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " " + std::to_string(c.PixelBytes) +
                         " bytes, budget " + std::to_string(c.Budget) + (bottomUp ? " bottom-up" : " top-down"));
            const TBitmap picture = NoiseCover(c.W, c.H, TPixelFormat::pf24bit, static_cast<std::uint32_t>(c.W + c.H));
            TMemoryRows rows(picture, c.PixelBytes, bottomUp);
            const std::vector<std::uint8_t> content =
                NoiseBytes(static_cast<std::size_t>(std::max<std::int64_t>(0, LargestHideableSize(CapacityOf(picture)))), 6);
            Hide(*MakeSlotWriter(rows.Whole(rows.Stored)), c.W, "isi.dat", content);

            TStreamedSlotReader streamed(rows, c.Budget);
            const TExtractResult result = Reveal(streamed, c.W);
            EXPECT_EQ(result.StoredName, "isi.dat");
            EXPECT_EQ(result.Content, content);
            const TExtractResult whole = Reveal(*MakeSlotReader(TConstBgrRows(rows.Whole(rows.Stored))), c.W);
            EXPECT_EQ(result.Content, whole.Content);
        }
}

TEST(StreamedSlots, TheWalkMayNotGoBack)
{
    const TBitmap picture = NoiseCover(8, 8, TPixelFormat::pf24bit, 1);
    TMemoryRows rows(picture, 3, true);
    TStreamedSlotWriter streamed(rows, rows, 24);  // one row per band
    const std::uint8_t byte = 0x5A;
    streamed.Write(48, &byte, 1);  // row 2
    EXPECT_THROW(streamed.Write(0, &byte, 1), std::logic_error);
}

}  // namespace
