#include "engine/StreamedSlots.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "engine/RowSpan.h"
#include "platform/PopulatedMemory.h"

namespace korvanta {

namespace {

std::int64_t SlotsOf(const TRowSource::TShape& shape)
{
    return shape.Width > 0 && shape.Height > 0 ? std::int64_t{shape.Width} * shape.Height * 3 : 0;
}

}  // namespace

// The band in the buffer and the way the picture is cut into bands. A writer
// (sink given) hands each band to the sink once, in order, before it leaves
// the buffer, and every band it skips on the way.
class TBandCursor {
public:
    TBandCursor(TRowSource& source, TRowSink* sink, std::size_t budget, const TSlotKernels& kernels)
        : source_(source), sink_(sink), shape_(source.Shape()), kernels_(kernels)
    {
        if (SlotsOf(shape_) == 0) return;
        if (shape_.Stride <= budget) {
            rowsPerBand_ = static_cast<int>(std::min<std::size_t>(budget / shape_.Stride, std::size_t(shape_.Height)));
            bandCount_ = (shape_.Height + rowsPerBand_ - 1) / rowsPerBand_;
        } else {
            // Rows longer than the budget: parts of 8 pixels and more.
            piecePixels_ = std::max(8, static_cast<int>(budget / std::size_t(shape_.PixelBytes) / 8 * 8));
            piecesPerRow_ = (shape_.Width + piecePixels_ - 1) / piecePixels_;
            bandCount_ = std::int64_t{shape_.Height} * piecesPerRow_;
        }
    }

    std::int64_t SlotCount() const { return SlotsOf(shape_); }

    // The band holding slot, made current.
    const TRowSpanOf<std::uint8_t>& SpanFor(std::int64_t slot)
    {
        const std::int64_t band = BandOfPixel(slot / 3);
        if (band == current_) return *span_;
        if (sink_ != nullptr) {
            if (current_ >= 0) {
                HandOn(current_);
                handedOn_ = current_ + 1;
            }
            if (band < handedOn_) throw std::logic_error("the walk moved backwards over a streamed picture");
            for (; handedOn_ < band; ++handedOn_) {
                Load(handedOn_);
                HandOn(handedOn_);
            }
        }
        Load(band);
        current_ = band;
        return *span_;
    }

    void Finish()
    {
        if (current_ >= 0) {
            HandOn(current_);
            handedOn_ = current_ + 1;
        }
        current_ = -1;
        for (; handedOn_ < bandCount_; ++handedOn_) {
            Load(handedOn_);
            HandOn(handedOn_);
        }
        span_.reset();
    }

private:
    struct TBand {
        int Row, Rows, X, Pixels;
    };

    bool WholeRows() const { return rowsPerBand_ > 0; }

    std::int64_t BandOfPixel(std::int64_t pixel) const
    {
        const std::int64_t row = pixel / shape_.Width;
        if (WholeRows()) return row / rowsPerBand_;
        return row * piecesPerRow_ + (pixel % shape_.Width) / piecePixels_;
    }

    TBand BandAt(std::int64_t band) const
    {
        if (WholeRows()) {
            const int row = static_cast<int>(band * rowsPerBand_);
            return {row, std::min(rowsPerBand_, shape_.Height - row), 0, shape_.Width};
        }
        const int x = static_cast<int>(band % piecesPerRow_) * piecePixels_;
        return {static_cast<int>(band / piecesPerRow_), 1, x, std::min(piecePixels_, shape_.Width - x)};
    }

    // The cursor's own memory, taken when first needed: a band of whole
    // rows, or a part of one row.
    std::uint8_t* OwnBuffer()
    {
        if (buffer_.Data() == nullptr)
            buffer_ = TPopulatedMemory(WholeRows() ? shape_.Stride * std::size_t(rowsPerBand_)
                                              : std::size_t(piecePixels_) * std::size_t(shape_.PixelBytes));
        return buffer_.Data();
    }

    void Load(std::int64_t id)
    {
        const TBand band = BandAt(id);
        span_.reset();
        if (WholeRows()) {
            bytes_ = sink_ != nullptr ? sink_->BandBuffer(band.Row, band.Rows) : nullptr;
            if (bytes_ == nullptr) bytes_ = OwnBuffer();
            source_.ReadRows(band.Row, band.Rows, bytes_);
            const auto stride = static_cast<std::ptrdiff_t>(shape_.Stride);
            std::uint8_t* top = shape_.BottomUp ? bytes_ + stride * (band.Rows - 1) : bytes_;
            span_.emplace(TBgrRows{top, shape_.BottomUp ? -stride : stride, shape_.Width, band.Rows, shape_.PixelBytes},
                          std::int64_t{band.Row} * shape_.Width, kernels_);
        } else {
            bytes_ = OwnBuffer();
            source_.ReadPixels(band.Row, band.X, band.Pixels, bytes_);
            span_.emplace(TBgrRows{bytes_, 0, band.Pixels, 1, shape_.PixelBytes},
                          std::int64_t{band.Row} * shape_.Width + band.X, kernels_);
        }
    }

    void HandOn(std::int64_t id)
    {
        const TBand band = BandAt(id);
        if (WholeRows())
            sink_->WriteRows(band.Row, band.Rows, bytes_);
        else
            sink_->WritePixels(band.Row, band.X, band.Pixels, bytes_);
    }

    TRowSource& source_;
    TRowSink* sink_;
    TRowSource::TShape shape_;
    const TSlotKernels& kernels_;
    int rowsPerBand_ = 0;  // whole rows per band; 0 for parts of rows
    int piecePixels_ = 0;
    int piecesPerRow_ = 0;
    std::int64_t bandCount_ = 0;
    std::int64_t current_ = -1;
    std::int64_t handedOn_ = 0;  // bands before it are with the sink
    TPopulatedMemory buffer_;
    std::uint8_t* bytes_ = nullptr;  // the band loaded last: in buffer_ or the sink's
    std::optional<TRowSpanOf<std::uint8_t>> span_;
};

// ---------------------------------------------------------------- reader

TStreamedSlotReader::TStreamedSlotReader(TRowSource& source, std::size_t budget, const TSlotKernels& kernels)
    : TSlotReader(SlotsOf(source.Shape())), cursor_(std::make_unique<TBandCursor>(source, nullptr, budget, kernels))
{
}

TStreamedSlotReader::~TStreamedSlotReader() = default;

void TStreamedSlotReader::ReadInside(std::int64_t slot, std::uint8_t* out, std::size_t count)
{
    while (count > 0) {
        const TRowSpanOf<std::uint8_t>& span = cursor_->SpanFor(slot);
        const auto whole = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(count), (span.EndSlot() - slot) / 8));
        if (whole > 0) {
            span.Read(slot, out, whole);
            slot += 8 * static_cast<std::int64_t>(whole);
            out += whole;
            count -= whole;
            continue;
        }
        // A byte whose slots run on into the next band.
        unsigned value = 0;
        for (std::int64_t s = slot; s < slot + 8; ++s) value = (value << 1) | ReadBit(s);
        *out++ = static_cast<std::uint8_t>(value);
        slot += 8;
        --count;
    }
}

unsigned TStreamedSlotReader::ReadBit(std::int64_t slot) { return cursor_->SpanFor(slot).ReadBit(slot); }

// ---------------------------------------------------------------- writer

TStreamedSlotWriter::TStreamedSlotWriter(TRowSource& source, TRowSink& sink, std::size_t budget,
                                         const TSlotKernels& kernels)
    : TSlotWriter(SlotsOf(source.Shape())), cursor_(std::make_unique<TBandCursor>(source, &sink, budget, kernels))
{
}

TStreamedSlotWriter::~TStreamedSlotWriter() = default;

void TStreamedSlotWriter::Finish() { cursor_->Finish(); }

void TStreamedSlotWriter::WriteInside(std::int64_t slot, const std::uint8_t* data, std::size_t count)
{
    while (count > 0) {
        const TRowSpanOf<std::uint8_t>& span = cursor_->SpanFor(slot);
        const auto whole = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(count), (span.EndSlot() - slot) / 8));
        if (whole > 0) {
            span.Write(slot, data, whole);
            slot += 8 * static_cast<std::int64_t>(whole);
            data += whole;
            count -= whole;
            continue;
        }
        for (int k = 0; k < 8; ++k) WriteBit(slot + k, (*data >> (7 - k)) & 1u);
        slot += 8;
        ++data;
        --count;
    }
}

void TStreamedSlotWriter::WriteBit(std::int64_t slot, unsigned bit) { cursor_->SpanFor(slot).WriteBit(slot, bit); }

}  // namespace korvanta
