#pragma once
// TRowSpanOf: the slots of a span of pixels in rows as a BMP file stores them
// (TBgrRows), addressed by slot numbers of the whole picture. The span starts
// at pixel FirstPixel of the walk (W x y + x) and holds the rows' Height rows
// of Width pixels: a band of whole rows (FirstPixel at a row's start, Width
// the picture's), or a part of one row (Height 1). Slot s lies in pixel
// s div 3 and takes its red, green or blue value (s mod 3), stored in the
// pixel's bytes 2, 1, 0. Groups of 8 pixels that start a record byte and lie
// in one row go through the kernels; the rest slot by slot.
//
// The slot readers and writers of rows (in memory whole, or streamed a band
// at a time) are built on it; it checks no bound of its own.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/SlotAccess.h"
#include "engine/SlotKernels.h"

namespace korvanta {

template <class Byte>
class TRowSpanOf {
public:
    TRowSpanOf(const TBgrRowsOf<Byte>& rows, std::int64_t firstPixel, const TSlotKernels& kernels)
        : rows_(rows), firstPixel_(firstPixel), kernels_(&kernels)
    {
    }

    std::int64_t FirstSlot() const { return 3 * firstPixel_; }
    std::int64_t EndSlot() const { return 3 * (firstPixel_ + std::int64_t{rows_.Width} * rows_.Height); }

    // The colour value that slot s (inside the span) takes.
    Byte* ValueOf(std::int64_t slot) const { return PixelAt(slot / 3 - firstPixel_) + (2 - slot % 3); }

    unsigned ReadBit(std::int64_t slot) const { return *ValueOf(slot) & 1u; }

    void WriteBit(std::int64_t slot, unsigned bit) const
        requires(!std::is_const_v<Byte>)
    {
        Byte* value = ValueOf(slot);
        *value = static_cast<std::uint8_t>((*value & 0xFEu) | bit);
    }

    // Whole record bytes whose slots all lie in the span.
    void Read(std::int64_t slot, std::uint8_t* out, std::size_t count) const
    {
        const auto gather = rows_.PixelBytes == 4 ? kernels_->GatherBgrx : kernels_->GatherBgr;
        while (count > 0) {
            if (const std::size_t groups = GroupsAt(slot, count); groups > 0) {
                gather(PixelAt(slot / 3 - firstPixel_), out, groups);
                slot += 24 * static_cast<std::int64_t>(groups);
                out += 3 * groups;
                count -= 3 * groups;
                continue;
            }
            unsigned value = 0;
            for (std::int64_t s = slot; s < slot + 8; ++s) value = (value << 1) | ReadBit(s);
            *out++ = static_cast<std::uint8_t>(value);
            slot += 8;
            --count;
        }
    }

    void Write(std::int64_t slot, const std::uint8_t* data, std::size_t count) const
        requires(!std::is_const_v<Byte>)
    {
        const auto scatter = rows_.PixelBytes == 4 ? kernels_->ScatterBgrx : kernels_->ScatterBgr;
        while (count > 0) {
            if (const std::size_t groups = GroupsAt(slot, count); groups > 0) {
                scatter(PixelAt(slot / 3 - firstPixel_), data, groups);
                slot += 24 * static_cast<std::int64_t>(groups);
                data += 3 * groups;
                count -= 3 * groups;
                continue;
            }
            for (int k = 0; k < 8; ++k) WriteBit(slot + k, (*data >> (7 - k)) & 1u);
            ++data;
            slot += 8;
            --count;
        }
    }

private:
    Byte* PixelAt(std::int64_t local) const
    {
        const std::int64_t row = local / rows_.Width;
        const std::int64_t x = local % rows_.Width;
        return rows_.TopRow + row * rows_.Stride + x * rows_.PixelBytes;
    }

    // How many whole groups the kernels can take from slot on: slot starts a
    // group of the walk, and the groups lie in one row of the span.
    std::size_t GroupsAt(std::int64_t slot, std::size_t count) const
    {
        if (slot % 24 != 0 || count < 3) return 0;
        const std::int64_t x = (slot / 3 - firstPixel_) % rows_.Width;
        return std::min<std::size_t>(count / 3, static_cast<std::size_t>((rows_.Width - x) / 8));
    }

    TBgrRowsOf<Byte> rows_;
    std::int64_t firstPixel_;
    const TSlotKernels* kernels_;
};

}  // namespace korvanta
