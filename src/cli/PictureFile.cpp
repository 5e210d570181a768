#include "cli/PictureFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "cli/CommandOutput.h"
#include "engine/Image.h"
#include "engine/StreamedSlots.h"
#include "platform/BmpCodec.h"
#include "platform/InputFile.h"
#include "platform/IoError.h"

namespace korvanta {

namespace {

// The rows of a plain file, read by position.
class TPlainRows final : public TRowSource {
public:
    TPlainRows(const TInputSource& source, const bmp::TPlainLayout& layout) : source_(source), layout_(layout)
    {
        shape_ = {layout.Width, layout.Height, layout.BitCount / 8, static_cast<std::size_t>(layout.Stride), true};
    }

    const TShape& Shape() const override { return shape_; }
    void ReadRows(int row, int rows, std::uint8_t* bytes) override
    {
        // Bottom-up: the band's last row is stored first.
        source_.ReadAt(layout_.RowOffset(row + rows - 1),
                       std::span<std::uint8_t>(bytes, shape_.Stride * static_cast<std::size_t>(rows)));
    }
    void ReadPixels(int row, int x, int count, std::uint8_t* bytes) override
    {
        source_.ReadAt(layout_.RowOffset(row) + PixelBytes(x),
                       std::span<std::uint8_t>(bytes, static_cast<std::size_t>(PixelBytes(count))));
    }

private:
    std::uint64_t PixelBytes(int pixels) const
    {
        return static_cast<std::uint64_t>(pixels) * static_cast<std::uint64_t>(shape_.PixelBytes);
    }

    const TInputSource& source_;
    bmp::TPlainLayout layout_;
    TShape shape_;
};

// The same rows written as the codec writes the picture: its headers, then
// the rows bottom-up right after them, with zero padding. The bands arrive
// top row first and are put in place by position.
class TPlainRowsOut final : public TRowSink {
public:
    TPlainRowsOut(TCommandOutput& output, const bmp::TPlainLayout& layout) : output_(output), layout_(layout)
    {
        layout_.DataOffset = bmp::kHeadersSize;
        output.Write(bmp::PlainHeaders(layout.Width, layout.Height, layout.BitCount));
    }

    void WriteRows(int row, int rows, std::uint8_t* bytes) override
    {
        const auto stride = static_cast<std::size_t>(layout_.Stride);
        const auto used = static_cast<std::size_t>(layout_.RowBytes());
        if (used < stride)
            for (int r = 0; r < rows; ++r) std::memset(bytes + stride * static_cast<std::size_t>(r) + used, 0, stride - used);
        output_.WriteAt(layout_.RowOffset(row + rows - 1),
                        std::span<const std::uint8_t>(bytes, stride * static_cast<std::size_t>(rows)));
    }
    void WritePixels(int row, int x, int count, const std::uint8_t* bytes) override
    {
        const std::uint64_t pixelBytes = static_cast<std::uint64_t>(layout_.BitCount / 8);
        const std::uint64_t at = layout_.RowOffset(row) + pixelBytes * static_cast<std::uint64_t>(x);
        output_.WriteAt(at, std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(pixelBytes * static_cast<std::uint64_t>(count))));
        if (x + count == layout_.Width && layout_.RowBytes() < layout_.Stride) {
            const std::array<std::uint8_t, 4> zeros{};
            output_.WriteAt(layout_.RowOffset(row) + layout_.RowBytes(),
                            std::span<const std::uint8_t>(zeros.data(), static_cast<std::size_t>(layout_.Stride - layout_.RowBytes())));
        }
    }

private:
    TCommandOutput& output_;
    bmp::TPlainLayout layout_;  // of the output: the same rows right after the headers
};

}  // namespace

TPictureFile::TPictureFile(const TInputSource& source) : source_(source)
{
    const std::uint64_t size = source.Size();
    std::array<std::uint8_t, bmp::kHeadersSize> headers{};
    const auto headerBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, headers.size()));
    source.ReadAt(0, std::span<std::uint8_t>(headers.data(), headerBytes));
    layout_ = bmp::FindPlainLayout(std::span<const std::uint8_t>(headers.data(), headerBytes), size);
    if (layout_) {
        rows_ = std::make_unique<TPlainRows>(source, *layout_);
        return;
    }
    if (size > bmp::kMaxFileBytes) throw TooLargeError(source.Path(), size, bmp::kMaxFileBytes);
    // Read whole for the codec, into memory that nothing needs to clear first.
    const auto bytes = static_cast<std::size_t>(size);
    const auto file = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    source.ReadAt(0, std::span<std::uint8_t>(file.get(), bytes));
    bitmap_ = DecodeBmp(std::span<const std::uint8_t>(file.get(), bytes), source.Path());
}

TPictureFile::~TPictureFile() = default;

TPixelFormat TPictureFile::PixelFormat() const
{
    if (!layout_) return bitmap_.PixelFormat();
    return layout_->BitCount == 32 ? TPixelFormat::pf32bit : TPixelFormat::pf24bit;
}

void TPictureFile::Hide(TKeystream& keystream, TProgressHost& host, std::string_view fileName, std::int32_t size,
                        TContentSource& content, TCommandOutput& output)
{
    TOperationEngine engine;
    engine.StartWalk(Width());
    if (!layout_) {
        TImageProcessEngine().ConvertForHiding(bitmap_, host);
        const auto slots = MakeSlotWriter(bitmap_);
        engine.EmbedFile(*slots, keystream, host, fileName, size, content);
        output.Write(EncodeBmp(bitmap_));
        return;
    }
    TPlainRowsOut out(output, *layout_);
    TStreamedSlotWriter slots(*rows_, out);
    engine.EmbedFile(slots, keystream, host, fileName, size, content);
    slots.Finish();
}

TExtractResult TPictureFile::ReadRecordHeader(TOperationEngine& engine, TKeystream& keystream)
{
    engine.StartWalk(Width());
    if (layout_)
        reader_ = std::make_unique<TStreamedSlotReader>(*rows_);
    else
        reader_ = MakeSlotReader(bitmap_);
    return engine.ReadRecordHeader(*reader_, keystream);
}

void TPictureFile::ExtractContent(TOperationEngine& engine, TProgressHost& host, const TExtractResult& record,
                                  TContentSink& sink)
{
    engine.ExtractContent(*reader_, host, record, sink);
}

}  // namespace korvanta
