#pragma once
// Slots of a picture that is never held whole: its rows stay where they are
// stored (a file) and pass through one band buffer of bounded size, in walk
// order, so that hiding and revealing take the same memory whatever the
// picture's size.
//
// TRowSource gives the rows as stored: 3 bytes per pixel (blue, green, red)
// or 4 (the same and an unused byte), rows Stride bytes apart, bottom-up or
// top-down. The picture is cut into bands: as many whole rows as fit in the
// budget, or, for rows longer than that, parts of one row. A band is read
// when the walk first reaches it.
//
// The band is in the reader's or writer's own buffer, or, for a writer, in
// memory the sink gives, which may then gather bands to write them together,
// or write them on another thread while the walk is in the next (the engine
// itself runs on the caller's thread alone).
//
// TStreamedSlotReader reads the record's bits band by band. TStreamedSlotWriter
// also hands every band, changed or not, to a TRowSink in order, exactly
// once: after the record, Finish passes the rest of the picture through. The
// walk may only move forward, as the record operations move it.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/SlotAccess.h"
#include "engine/SlotKernels.h"

namespace korvanta {

class TRowSource {
public:
    struct TShape {
        int Width = 0;
        int Height = 0;
        int PixelBytes = 3;
        std::size_t Stride = 0;  // bytes of one stored row, padding included
        bool BottomUp = true;    // the bottom row stored first
    };

    virtual ~TRowSource() = default;
    virtual const TShape& Shape() const = 0;
    // Rows [row, row + rows) (0 = top) as stored: rows x Stride bytes in the
    // order they are kept (bottom-up: row + rows - 1 first).
    virtual void ReadRows(int row, int rows, std::uint8_t* bytes) = 0;
    // Pixels [x, x + count) of one row: count x PixelBytes bytes.
    virtual void ReadPixels(int row, int x, int count, std::uint8_t* bytes) = 0;
};

// Where a hide's rows go, in the shape of their source. Every row reaches it
// once, in walk order: whole, or in parts from left to right.
class TRowSink {
public:
    virtual ~TRowSink() = default;
    // As TRowSource::ReadRows gives them; the sink may clear the rows'
    // padding in place.
    virtual void WriteRows(int row, int rows, std::uint8_t* bytes) = 0;
    virtual void WritePixels(int row, int x, int count, const std::uint8_t* bytes) = 0;
    // Memory of rows x Stride bytes, the sink's, that the writer reads the
    // band of whole rows [row, row + rows) into and hands back to WriteRows,
    // before it asks for the next: a sink may give memory where the band's
    // bytes are to stay (beside the bands before it, to be written with
    // them), and keeps what it gave until its next call. Null (the default):
    // the writer uses memory of its own.
    virtual std::uint8_t* BandBuffer(int /*row*/, int /*rows*/) { return nullptr; }
};

// The band buffer every streamed reader and writer of korvanta-cli takes:
// small enough to stay in the processor's second-level cache between the
// read, the kernel and the write, and to cost few page faults when first
// touched (on a virtual machine each costs microseconds); large enough that
// a system call per band costs little next to the band's pixel work.
inline constexpr std::size_t kStreamBudget = std::size_t{1} << 17;

class TBandCursor;

class TStreamedSlotReader final : public TSlotReader {
public:
    TStreamedSlotReader(TRowSource& source, std::size_t budget = kStreamBudget,
                        const TSlotKernels& kernels = BestSlotKernels());
    ~TStreamedSlotReader() override;

private:
    void ReadInside(std::int64_t slot, std::uint8_t* out, std::size_t count) override;
    unsigned ReadBit(std::int64_t slot) override;

    std::unique_ptr<TBandCursor> cursor_;
};

class TStreamedSlotWriter final : public TSlotWriter {
public:
    TStreamedSlotWriter(TRowSource& source, TRowSink& sink, std::size_t budget = kStreamBudget,
                        const TSlotKernels& kernels = BestSlotKernels());
    ~TStreamedSlotWriter() override;

    // Hands the band in the buffer and every band after it to the sink.
    void Finish();

private:
    void WriteInside(std::int64_t slot, const std::uint8_t* data, std::size_t count) override;
    void WriteBit(std::int64_t slot, unsigned bit) override;

    std::unique_ptr<TBandCursor> cursor_;
};

}  // namespace korvanta
