#include "cli/PictureFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cli/CommandOutput.h"
#include "engine/Image.h"
#include "engine/StreamedSlots.h"
#include "platform/BmpCodec.h"
#include "platform/InputFile.h"
#include "platform/IoError.h"
#include "platform/OutputFile.h"
#include "platform/PopulatedMemory.h"
#include "platform/PngCodec.h"
#include "platform/Worker.h"

namespace korvanta {

namespace {

// Whether a picture's rows are many enough that writing beside the work on
// the next band pays for a thread. A thread costs about a millisecond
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
// top row first, so from the file's end towards its start. They are gathered
// in two windows over aligned stretches of the file (kAlignedWriteBytes
// each), and a window is written whole, in one call at an aligned offset,
// once its last byte is in, so that a later reading of the picture (a
// reveal, a copy) is cheap. A band inside one window is read straight
// into it (BandBuffer); a band across two windows is read into memory of its
// own and copied into both. A large picture (WrittenBeside) has each full
// window written on another thread while the hide fills the other; a write
// that fails there is thrown by the next call, or by Finish, the same error.
class TPlainRowsOut final : public TRowSink {
public:
    TPlainRowsOut(TCommandOutput& output, const bmp::TPlainLayout& layout)
        : output_(output), layout_(layout), headers_(bmp::PlainHeaders(layout.Width, layout.Height, layout.BitCount))
    {
        layout_.DataOffset = bmp::kHeadersSize;
        end_ = layout_.DataOffset + layout_.ImageSize();
        windowBytes_ = static_cast<std::size_t>(std::min<std::uint64_t>(kAlignedWriteBytes, end_));
    }

    std::uint8_t* BandBuffer(int row, int rows) override
    {
        const auto [from, to] = Span(row, rows);
        if (from / windowBytes_ == (to - 1) / windowBytes_) return Take(from / windowBytes_).Bytes + from % windowBytes_;
        if (across_.Size() < to - from) across_ = TPopulatedMemory(static_cast<std::size_t>(to - from));
        return across_.Data();
    }

    void WriteRows(int row, int rows, std::uint8_t* bytes) override
    {
        const auto stride = static_cast<std::size_t>(layout_.Stride);
        const auto used = static_cast<std::size_t>(layout_.RowBytes());
        if (used < stride)
            for (int r = 0; r < rows; ++r) std::memset(bytes + stride * static_cast<std::size_t>(r) + used, 0, stride - used);
        // Window by window from the top of the file, where the bands come from.
        const auto [from, to] = Span(row, rows);
        for (std::uint64_t top = to; top > from;) {
            const std::uint64_t index = (top - 1) / windowBytes_;
            const std::uint64_t start = std::max(from, index * windowBytes_);
            TWindow& window = Take(index);
            std::uint8_t* const place = window.Bytes + (start - index * windowBytes_);
            const std::uint8_t* const piece = bytes + (start - from);
            if (place != piece) std::memcpy(place, piece, static_cast<std::size_t>(top - start));
            window.Filled += top - start;
            if (window.Filled == WindowSize(index)) Flush(window);
            top = start;
        }
    }

    void WritePixels(int row, int x, int count, const std::uint8_t* bytes) override
    {
        // Rows longer than a band come in parts, by position, without the
        // windows; the headers go first.
        if (!headersWritten_) {
            output_.WriteAt(0, headers_);
            headersWritten_ = true;
        }
        const std::uint64_t pixelBytes = static_cast<std::uint64_t>(layout_.BitCount / 8);
        const std::uint64_t at = layout_.RowOffset(row) + pixelBytes * static_cast<std::uint64_t>(x);
        output_.WriteAt(at, std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(pixelBytes * static_cast<std::uint64_t>(count))));
        if (x + count == layout_.Width && layout_.RowBytes() < layout_.Stride) {
            const std::array<std::uint8_t, 4> zeros{};
            output_.WriteAt(layout_.RowOffset(row) + layout_.RowBytes(),
                            std::span<const std::uint8_t>(zeros.data(), static_cast<std::size_t>(layout_.Stride - layout_.RowBytes())));
        }
    }

    // Returns once every window is written; throws what a write threw.
    void Finish()
    {
        if (!headersWritten_) {
            // A picture without rows: its headers alone.
            output_.WriteAt(0, headers_);
            headersWritten_ = true;
        }
        if (worker_) worker_->Wait();
    }

private:
    struct TWindow {
        std::uint8_t* Bytes = nullptr;
        std::uint64_t Index = ~std::uint64_t{0};  // the stretch of the file it holds
        std::uint64_t Filled = 0;                 // bytes of it in place
    };

    // The bytes of rows [row, row + rows) in the file.
    std::pair<std::uint64_t, std::uint64_t> Span(int row, int rows) const
    {
        return {layout_.RowOffset(row + rows - 1), layout_.RowOffset(row) + layout_.Stride};
    }

    std::uint64_t WindowSize(std::uint64_t index) const
    {
        return std::min<std::uint64_t>(windowBytes_, end_ - index * windowBytes_);
    }

    // The window of stretch index, taken when its first bytes come. The
    // stretches come from the top down, each after the one above it was
    // handed to Flush, so stretch index takes the window that held
    // index + 2, whose write the hand-over of index + 1 waited for.
    TWindow& Take(std::uint64_t index)
    {
        if (memory_.Data() == nullptr) {
            memory_ = TPopulatedMemory(2 * windowBytes_);
            windows_[0].Bytes = memory_.Data();
            windows_[1].Bytes = memory_.Data() + windowBytes_;
            if (WrittenBeside(layout_)) worker_ = std::make_unique<TWorker>();
        }
        TWindow& window = windows_[index % 2];
        if (window.Index != index) {
            if (window.Filled != 0) throw std::logic_error("a window of the picture was left unwritten");
            window.Index = index;
            if (index == 0) {
                std::memcpy(window.Bytes, headers_.data(), headers_.size());
                window.Filled = headers_.size();
                headersWritten_ = true;
            }
        }
        return window;
    }

    void Flush(TWindow& window)
    {
        const std::uint64_t at = window.Index * windowBytes_;
        const std::span<const std::uint8_t> bytes(window.Bytes, static_cast<std::size_t>(WindowSize(window.Index)));
        window.Filled = 0;
        if (worker_)
            worker_->Submit([this, at, bytes] { output_.WriteAt(at, bytes); });
        else
            output_.WriteAt(at, bytes);
    }

    TCommandOutput& output_;
    bmp::TPlainLayout layout_;  // of the output: the same rows right after the headers
    std::array<std::uint8_t, bmp::kHeadersSize> headers_;
    bool headersWritten_ = false;
    std::uint64_t end_ = 0;  // the file's size
    std::size_t windowBytes_ = 0;
    TPopulatedMemory memory_;  // both windows
    TWindow windows_[2];
    TPopulatedMemory across_;  // a band across two windows
    std::unique_ptr<TWorker> worker_;  // after the memory: gone, its job done, before it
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
