#pragma once
// Slot access: the bits a carrier's slots hold, read and written a run of
// record bytes at a time. Slots are numbered along the walk (slot n lies in
// row n div 3W at position n mod 3W; red, green, blue per pixel); a record
// byte takes 8 consecutive slots, its most significant bit first. Slots from
// SlotCount() on lie past the last row: they read as 1 and keep nothing.
//
// One small type per kind of carrier, each as a reader and a writer:
//   - a 24-bit TBitmap (colour values in walk order, 8 per record byte);
//   - a 32-bit TBitmap (red, green, blue, unused);
//   - a 1/4/8-bit TBitmap (a palette index per pixel: a read takes the
//     index's colour, a write the index that the per-pixel store would pick,
//     both through tables per index);
//   - a 15/16-bit TBitmap (the written value kept on the format's grid);
//   - any other bitmap, through the per-pixel colour access;
//   - rows outside a bitmap, as a 24- or 32-bit BMP file stores them (TBgrRows).
// Each gives bit for bit what the per-pixel walk (TOperationEngine's
// WriteSlotBit and ReadSlotBit) gives. A reader takes its pixels as const and
// never writes them; only a writer, made from pixels its caller may change,
// does.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "engine/SlotKernels.h"

namespace korvanta {

class TBitmap;

class TSlotReader {
public:
    virtual ~TSlotReader() = default;
    TSlotReader(const TSlotReader&) = delete;
    TSlotReader& operator=(const TSlotReader&) = delete;

    std::int64_t SlotCount() const { return slotCount_; }
    // C = SlotCount div 8.
    std::int32_t Capacity() const { return static_cast<std::int32_t>(slotCount_ / 8); }
    // count record bytes from the 8 x count slots from slot (>= 0) on.
    void Read(std::int64_t slot, std::uint8_t* out, std::size_t count);

protected:
    explicit TSlotReader(std::int64_t slotCount) : slotCount_(slotCount) {}

private:
    // Whole bytes inside the picture: slot + 8 x count <= SlotCount().
    virtual void ReadInside(std::int64_t slot, std::uint8_t* out, std::size_t count) = 0;
    // One slot inside the picture: 0 or 1.
    virtual unsigned ReadBit(std::int64_t slot) = 0;

    std::int64_t slotCount_;
};

class TSlotWriter {
public:
    virtual ~TSlotWriter() = default;
    TSlotWriter(const TSlotWriter&) = delete;
    TSlotWriter& operator=(const TSlotWriter&) = delete;

    std::int64_t SlotCount() const { return slotCount_; }
    std::int32_t Capacity() const { return static_cast<std::int32_t>(slotCount_ / 8); }
    // Lays count record bytes into the 8 x count slots from slot (>= 0) on.
    void Write(std::int64_t slot, const std::uint8_t* data, std::size_t count);

protected:
    explicit TSlotWriter(std::int64_t slotCount) : slotCount_(slotCount) {}

private:
    virtual void WriteInside(std::int64_t slot, const std::uint8_t* data, std::size_t count) = 0;
    // bit is 0 or 1.
    virtual void WriteBit(std::int64_t slot, unsigned bit) = 0;

    std::int64_t slotCount_;
};

// The pixel rows of a picture held outside a TBitmap, such as the rows of a
// BMP file in memory: row y (0 = top) starts at TopRow + y x Stride (Stride is
// negative for a file's bottom-up rows); a pixel is PixelBytes bytes: blue,
// green, red, and for 4 an unused byte, which is never changed. Only the
// pixels are touched, never a row's padding.
template <class Byte>
struct TBgrRowsOf {
    Byte* TopRow = nullptr;
    std::ptrdiff_t Stride = 0;
    int Width = 0;
    int Height = 0;
    int PixelBytes = 3;

    operator TBgrRowsOf<const Byte>() const
        requires(!std::is_const_v<Byte>)
    {
        return {TopRow, Stride, Width, Height, PixelBytes};
    }
};
using TBgrRows = TBgrRowsOf<std::uint8_t>;
using TConstBgrRows = TBgrRowsOf<const std::uint8_t>;

// The reader or writer for the bitmap's pixel format, or for the rows. The
// bitmap or rows must outlive it and keep their size.
std::unique_ptr<TSlotReader> MakeSlotReader(const TBitmap& bitmap, const TSlotKernels& kernels = BestSlotKernels());
std::unique_ptr<TSlotWriter> MakeSlotWriter(TBitmap& bitmap, const TSlotKernels& kernels = BestSlotKernels());
std::unique_ptr<TSlotReader> MakeSlotReader(const TConstBgrRows& rows, const TSlotKernels& kernels = BestSlotKernels());
std::unique_ptr<TSlotWriter> MakeSlotWriter(const TBgrRows& rows, const TSlotKernels& kernels = BestSlotKernels());

}  // namespace korvanta
