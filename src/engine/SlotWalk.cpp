// The slot walk of TOperationEngine: the per-pixel definition of where each
// hidden bit lies.

#include <climits>

#include "engine/BitOrder.h"
#include "engine/Operation.h"

namespace korvanta {

TOperationEngine::TOperationEngine(TFallbackSizeGenerator& fallback) : fallback_(fallback) {}

void TOperationEngine::StartWalk(const TBitmap& bitmap) { StartWalk(bitmap.Width()); }

void TOperationEngine::StartWalk(const TConstBgrRows& rows) { StartWalk(rows.Width); }

void TOperationEngine::StartWalk(int width)
{
    SlotsPerRow_ = width * 3;
    SlotColumn_ = -1;
    SlotRow_ = 0;
}

void TOperationEngine::NextSlot()
{
    if (SlotColumn_ == SlotsPerRow_ - 1) {
        SlotColumn_ = 0;
        ++SlotRow_;
    } else {
        ++SlotColumn_;
    }
}

TOperationEngine::TSlotPixel TOperationEngine::SlotToPixel(std::uint32_t slot) { return {slot / 3, slot % 3}; }

void TOperationEngine::WriteSlotBit(TBitmap& bitmap, std::uint32_t row, std::uint8_t bit, std::uint32_t slot)
{
    const TSlotPixel at = SlotToPixel(slot);
    if (at.X > static_cast<std::uint32_t>(INT_MAX) || row > static_cast<std::uint32_t>(INT_MAX)) return;
    const int x = static_cast<int>(at.X);
    const int y = static_cast<int>(row);
    const TColor colour = bitmap.GetPixel(x, y);
    std::array<std::uint8_t, 3> rgb = {RedOf(colour), GreenOf(colour), BlueOf(colour)};
    std::uint8_t& value = rgb[at.Channel];
    value = static_cast<std::uint8_t>((value & 0xFEu) + (bit == 1 ? 1u : 0u));
    bitmap.SetPixel(x, y, MakeColor(rgb[0], rgb[1], rgb[2]));
}

std::uint8_t TOperationEngine::ReadSlotBit(const TBitmap& bitmap, std::uint32_t row, std::uint32_t slot)
{
    const TSlotPixel at = SlotToPixel(slot);
    if (at.X > static_cast<std::uint32_t>(INT_MAX) || row > static_cast<std::uint32_t>(INT_MAX)) return 1;
    const TColor colour = bitmap.GetPixel(static_cast<int>(at.X), static_cast<int>(row));
    return static_cast<std::uint8_t>((colour >> (8 * at.Channel)) & 1u);
}

void TOperationEngine::EmbedByte(TBitmap& bitmap, std::uint8_t value)
{
    for (const std::uint8_t mask : kPositionWeight) {
        const std::uint8_t bit = (value & mask) != 0 ? 1 : 0;
        NextSlot();
        WriteSlotBit(bitmap, static_cast<std::uint32_t>(SlotRow_), bit, static_cast<std::uint32_t>(SlotColumn_));
    }
}

std::uint8_t TOperationEngine::ExtractByte(const TBitmap& bitmap)
{
    unsigned value = 0;
    for (const std::uint8_t weight : kPositionWeight) {
        NextSlot();
        if (ReadSlotBit(bitmap, static_cast<std::uint32_t>(SlotRow_), static_cast<std::uint32_t>(SlotColumn_)) == 1)
            value += weight;
    }
    return static_cast<std::uint8_t>(value);
}

std::int64_t TOperationEngine::NextSlotNumber() const
{
    return std::int64_t{SlotRow_} * SlotsPerRow_ + SlotColumn_ + 1;
}

void TOperationEngine::AdvanceWalk(std::int64_t count)
{
    if (count <= 0) return;
    if (SlotsPerRow_ <= 0) {
        // A picture without width: let NextSlot keep its own bookkeeping.
        for (std::int64_t i = 0; i < count; ++i) NextSlot();
        return;
    }
    const std::int64_t last = NextSlotNumber() + count - 1;
    SlotRow_ = static_cast<std::int32_t>(last / SlotsPerRow_);
    SlotColumn_ = static_cast<std::int32_t>(last % SlotsPerRow_);
}

}  // namespace korvanta
