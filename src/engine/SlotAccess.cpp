#include "engine/SlotAccess.h"

#include <algorithm>

namespace korvanta {

namespace {

// Whole record bytes from slot on that end inside a picture of total slots.
std::size_t BytesInside(std::int64_t slot, std::int64_t total, std::size_t count)
{
    if (slot >= total) return 0;
    return static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), (total - slot) / 8));
}

}  // namespace

void TSlotReader::Read(std::int64_t slot, std::uint8_t* out, std::size_t count)
{
    const std::size_t inside = BytesInside(slot, slotCount_, count);
    if (inside > 0) ReadInside(slot, out, inside);
    // The byte that straddles the last slot, and bytes past it, which read as
    // 1 bits.
    for (std::size_t i = inside; i < count; ++i) {
        const std::int64_t first = slot + 8 * static_cast<std::int64_t>(i);
        unsigned value = 0;
        for (std::int64_t s = first; s < first + 8; ++s) value = (value << 1) | (s < slotCount_ ? ReadBit(s) : 1u);
        out[i] = static_cast<std::uint8_t>(value);
    }
}

void TSlotWriter::Write(std::int64_t slot, const std::uint8_t* data, std::size_t count)
{
    const std::size_t inside = BytesInside(slot, slotCount_, count);
    if (inside > 0) WriteInside(slot, data, inside);
    if (inside == count) return;
    // Only the straddling byte has slots left inside; past them nothing is kept.
    const std::int64_t first = slot + 8 * static_cast<std::int64_t>(inside);
    for (std::int64_t s = first; s < std::min(first + 8, slotCount_); ++s)
        WriteBit(s, (data[inside] >> (7 - (s - first))) & 1u);
}

}  // namespace korvanta
