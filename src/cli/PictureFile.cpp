#include "cli/PictureFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "cli/CommandOutput.h"
#include "engine/Image.h"
#include "engine/StreamedSlots.h"
#include "platform/BmpCodec.h"
#include "platform/InputFile.h"
#include "platform/IoError.h"
#include "platform/PopulatedMemory.h"
#include "platform/PngCodec.h"
#include "platform/Worker.h"

namespace korvanta {

namespace {

// Whether a picture's rows are many enough that writing one band beside the
// work on the next pays for a thread. A thread costs about a millisecond
// whatever the picture (its start, its end, and the processors' address
// translations that every later unmapping must then clear on both); the
// overlap saves some ten microseconds a band. Measured side by side on a
// virtual machine of two processors: a 9 MB picture (69 bands) hid 5 %
// slower with the thread, a 36 MB one 8 % faster, a 144 MB one 29 % faster.
constexpr std::uint64_t kWrittenBesideFrom = std::uint64_t{128} * kStreamBudget;

bool WrittenBeside(const bmp::TPlainLayout& layout)
{
    return static_cast<std::uint64_t>(layout.Stride) * static_cast<std::uint64_t>(layout.Height) >= kWrittenBesideFrom;
}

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
// top row first and are put in place by position. A large picture
// (WrittenBeside) is written on another thread, a band at a time, while the
// hide reads and changes the next one in the other of two buffers
// (BandBuffer); a write that fails there is thrown by the next call, or by
// Finish, the same error.
class TPlainRowsOut final : public TRowSink {
public:
    TPlainRowsOut(TCommandOutput& output, const bmp::TPlainLayout& layout) : output_(output), layout_(layout)
    {
        layout_.DataOffset = bmp::kHeadersSize;
        output.Write(bmp::PlainHeaders(layout.Width, layout.Height, layout.BitCount));
    }
    std::uint8_t* BandBuffer(std::size_t bytes) override
    {
        if (!WrittenBeside(layout_)) return nullptr;
        if (!worker_) {
            for (TPopulatedMemory& buffer : buffers_) buffer = TPopulatedMemory(bytes);
            worker_ = std::make_unique<TWorker>();
        }
        // The other buffer's write was waited for when this one's was handed
        // over; the first band takes buffer 0.
        if (bytes > buffers_[next_].Size()) return nullptr;
        std::uint8_t* const buffer = buffers_[next_].Data();
        next_ ^= 1;
        return buffer;
    }

    void WriteRows(int row, int rows, std::uint8_t* bytes) override
    {
        if (worker_ && (bytes == buffers_[0].Data() || bytes == buffers_[1].Data())) {
            worker_->Submit([this, row, rows, bytes] { PutRows(row, rows, bytes); });
            return;
        }
        Finish();
        PutRows(row, rows, bytes);
    }
    void WritePixels(int row, int x, int count, const std::uint8_t* bytes) override
    {
        Finish();
        const std::uint64_t pixelBytes = static_cast<std::uint64_t>(layout_.BitCount / 8);
        const std::uint64_t at = layout_.RowOffset(row) + pixelBytes * static_cast<std::uint64_t>(x);
        output_.WriteAt(at, std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(pixelBytes * static_cast<std::uint64_t>(count))));
        if (x + count == layout_.Width && layout_.RowBytes() < layout_.Stride) {
            const std::array<std::uint8_t, 4> zeros{};
            output_.WriteAt(layout_.RowOffset(row) + layout_.RowBytes(),
                            std::span<const std::uint8_t>(zeros.data(), static_cast<std::size_t>(layout_.Stride - layout_.RowBytes())));
        }
    }

    // Returns once every band handed over is written; throws what a write threw.
    void Finish()
    {
        if (worker_) worker_->Wait();
    }

private:
    void PutRows(int row, int rows, std::uint8_t* bytes)
    {
        const auto stride = static_cast<std::size_t>(layout_.Stride);
        const auto used = static_cast<std::size_t>(layout_.RowBytes());
        if (used < stride)
            for (int r = 0; r < rows; ++r) std::memset(bytes + stride * static_cast<std::size_t>(r) + used, 0, stride - used);
        output_.WriteAt(layout_.RowOffset(row + rows - 1),
                        std::span<const std::uint8_t>(bytes, stride * static_cast<std::size_t>(rows)));
    }

    TCommandOutput& output_;
    bmp::TPlainLayout layout_;  // of the output: the same rows right after the headers
    TPopulatedMemory buffers_[2];
    int next_ = 0;  // the buffer BandBuffer gives next
    std::unique_ptr<TWorker> worker_;  // after the buffers: gone, its job done, before them
};

}  // namespace

TPictureFormat OutputFormatFor(std::string_view path)
{
    constexpr std::string_view kPng = ".png";
    if (path.size() < kPng.size()) return TPictureFormat::Bmp;
    const std::string_view ending = path.substr(path.size() - kPng.size());
    const bool png = std::equal(ending.begin(), ending.end(), kPng.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
    return png ? TPictureFormat::Png : TPictureFormat::Bmp;
}

TPictureFile::TPictureFile(const TInputSource& source) : source_(source)
{
    const std::uint64_t size = source.Size();
    std::array<std::uint8_t, bmp::kHeadersSize> headers{};
    static_assert(bmp::kHeadersSize >= kSignatureBytes);
    const auto headerBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, headers.size()));
    source.ReadAt(0, std::span<std::uint8_t>(headers.data(), headerBytes));
    const std::span<const std::uint8_t> head(headers.data(), headerBytes);
    format_ = DetectPictureFormat(head);
    if (format_ == TPictureFormat::Png) {
        // The chunks before the pixels only (the colour type, palette and
        // transparency decide the pixel format); the pixels are decoded when
        // a hide or a reveal needs them.
        if (size > kMaxPngFileBytes) throw TooLargeError(source.Path(), size, kMaxPngFileBytes);
        const TPngFacts png = ProbePng(source);
        facts_ = {png.Width, png.Height, png.Format};
        return;
    }
    // JPEG, GIF, WebP and files of no known format: the refusal that
    // decoding gives them, which needs no more than their first bytes.
    if (format_ != TPictureFormat::Bmp) DecodePicture(head, source.Path());

    layout_ = bmp::FindPlainLayout(head, size);
    if (layout_) {
        rows_ = std::make_unique<TPlainRows>(source, *layout_);
        return;
    }
    if (size > bmp::kMaxFileBytes) throw TooLargeError(source.Path(), size, bmp::kMaxFileBytes);
    // The codec's own judgement of the headers; the pixels are decoded only
    // when a hide or a reveal needs them.
    std::array<std::uint8_t, kBmpProbeBytes> probe{};
    const auto probeBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, probe.size()));
    source.ReadAt(0, std::span<std::uint8_t>(probe.data(), probeBytes));
    facts_ = ProbeBmp(std::span<const std::uint8_t>(probe.data(), probeBytes), size, source.Path());
}

TPictureFile::~TPictureFile() = default;

TPixelFormat TPictureFile::PixelFormat() const
{
    if (!layout_) return facts_.Format;
    return layout_->BitCount == 32 ? TPixelFormat::pf32bit : TPixelFormat::pf24bit;
}

bool TPictureFile::Transparent()
{
    if (format_ == TPictureFormat::Png) decode();
    if (!png_.Alpha || bitmap_.PixelFormat() != TPixelFormat::pf32bit) return false;
    const std::uint8_t* const bits = bitmap_.Bits();
    for (std::size_t at = 3; at < bitmap_.SizeInBytes(); at += 4)
        if (bits[at] != 0xFF) return true;
    return false;
}

void TPictureFile::Hide(TKeystream& keystream, TProgressHost& host, std::string_view fileName, std::int32_t size,
                        TContentSource& content, TPictureFormat format, TCommandOutput& output)
{
    TOperationEngine engine;
    engine.StartWalk(Width());
    if (!layout_ || format != TPictureFormat::Bmp) {
        decode();
        TImageProcessEngine().ConvertForHiding(bitmap_, host);
        const auto slots = MakeSlotWriter(bitmap_);
        engine.EmbedFile(*slots, keystream, host, fileName, size, content);
        EncodePicture(bitmap_, format, png_, [&output](std::span<const std::uint8_t> bytes) { output.Write(bytes); });
        return;
    }
    TPlainRowsOut out(output, *layout_);
    TStreamedSlotWriter slots(*rows_, out);
    engine.EmbedFile(slots, keystream, host, fileName, size, content);
    slots.Finish();
    out.Finish();
}

TExtractResult TPictureFile::ReadRecordHeader(TOperationEngine& engine, TKeystream& keystream)
{
    engine.StartWalk(Width());
    if (layout_)
        reader_ = std::make_unique<TStreamedSlotReader>(*rows_);
    else
        reader_ = MakeSlotReader(decode());
    return engine.ReadRecordHeader(*reader_, keystream);
}

TBitmap& TPictureFile::decode()
{
    if (!bitmap_.Empty()) return bitmap_;
    if (format_ == TPictureFormat::Png) {
        std::vector<std::uint8_t> file(static_cast<std::size_t>(source_.Size()));
        source_.ReadAt(0, file);
        TPngPicture png = DecodePng(file, source_.Path());
        bitmap_ = std::move(png.Bitmap);
        png_ = std::move(png.Metadata);
        return bitmap_;
    }
    // Band by band from the source, straight into the bitmap.
    bitmap_ = DecodeBmp(source_);
    return bitmap_;
}

void TPictureFile::ExtractContent(TOperationEngine& engine, TProgressHost& host, const TExtractResult& record,
                                  TContentSink& sink)
{
    engine.ExtractContent(*reader_, host, record, sink);
}

}  // namespace korvanta
