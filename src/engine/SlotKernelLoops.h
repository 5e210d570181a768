#pragma once
// Internal to SlotKernels.cpp and SlotKernelsBmi2.cpp: the group loops of the
// kernels, written once and instantiated with each way of gathering bits, and
// the tables that move a group's bits between stored order and record order.
// A group is 8 pixels: 24 colour values, 24 slots, 3 record bytes.
//
// Everything here has internal linkage: SlotKernelsBmi2.cpp compiles it for
// BMI2, and the linker must never hand that copy to portable code. (The
// functions stay inline so that a file that uses only some of them is not
// warned about the others.)

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvanta::slotkernels {
namespace {

// Bit 0 of each of 8 bytes.
constexpr std::uint64_t kLowBits = 0x0101010101010101ull;
// Bit 0 of the three colour bytes of two 4-byte pixels.
constexpr std::uint64_t kLowBitsOfTwoPixels = 0x0001010100010101ull;
// Bits 0 to 2 of each of 8 palette indices.
constexpr std::uint64_t kIndexLowBits = 0x0707070707070707ull;

// A group's 24 low bits in stored order (bit i: the i-th colour value in
// memory, unused bytes skipped) and the same bits as 3 record bytes (record
// byte j in bits 8j to 8j + 7; walk slot k is bit 7 - k mod 8 of record byte
// k div 8). ToRecord[j][b]: the record bits of stored bits 8j to 8j + 7 = b;
// ToStored[j][b]: the stored bits of record byte j = b.
struct TGroupOrder {
    std::array<std::array<std::uint32_t, 256>, 3> ToRecord{};
    std::array<std::array<std::uint32_t, 256>, 3> ToStored{};
};

// storedOf(k): the stored position of walk slot k (0 to 23).
template <class StoredOf>
constexpr TGroupOrder MakeGroupOrder(StoredOf storedOf)
{
    std::array<int, 24> slotOf{};
    for (int k = 0; k < 24; ++k) slotOf[static_cast<std::size_t>(storedOf(k))] = k;
    TGroupOrder order;
    for (int j = 0; j < 3; ++j)
        for (unsigned b = 0; b < 256; ++b) {
            std::uint32_t record = 0;
            std::uint32_t stored = 0;
            for (int m = 0; m < 8; ++m) {
                if (((b >> m) & 1u) == 0) continue;
                const int k = slotOf[static_cast<std::size_t>(8 * j + m)];
                record |= std::uint32_t{1} << (8 * (k / 8) + 7 - k % 8);
                stored |= std::uint32_t{1} << storedOf(8 * j + 7 - m);
            }
            order.ToRecord[static_cast<std::size_t>(j)][b] = record;
            order.ToStored[static_cast<std::size_t>(j)][b] = stored;
        }
    return order;
}

// Blue, green, red: each pixel's three values reversed against the walk.
constexpr TGroupOrder kBgrOrder = MakeGroupOrder([](int k) { return 3 * (k / 3) + 2 - k % 3; });
// Red, green, blue: stored as walked.
constexpr TGroupOrder kRgbOrder = MakeGroupOrder([](int k) { return k; });

inline std::uint64_t Load64(const std::uint8_t* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

inline void Store64(std::uint8_t* p, std::uint64_t w) { std::memcpy(p, &w, 8); }

inline std::uint32_t ToRecord(const TGroupOrder& order, std::uint32_t stored)
{
    return order.ToRecord[0][stored & 0xFFu] | order.ToRecord[1][(stored >> 8) & 0xFFu] |
           order.ToRecord[2][stored >> 16];
}

inline std::uint32_t ToStored(const TGroupOrder& order, const std::uint8_t* record)
{
    return order.ToStored[0][record[0]] | order.ToStored[1][record[1]] | order.ToStored[2][record[2]];
}

inline void StoreRecord(std::uint8_t* record, std::uint32_t bits)
{
    record[0] = static_cast<std::uint8_t>(bits);
    record[1] = static_cast<std::uint8_t>(bits >> 8);
    record[2] = static_cast<std::uint8_t>(bits >> 16);
}

// Bits provides Gather8 (the low bits of 8 bytes, byte i to bit i), Scatter8
// (its reverse, zeros elsewhere), Gather6 and Scatter6 (the same for the
// colour bytes of two 4-byte pixels), GatherTriples and ScatterTriples (bits 0
// to 2 of 8 bytes, byte i to bits 3i to 3i + 2).

template <class Bits>
void GatherThreeByte(const TGroupOrder& order, const std::uint8_t* pixels, std::uint8_t* record, std::size_t groups)
{
    for (; groups > 0; --groups, pixels += 24, record += 3) {
        const auto stored = static_cast<std::uint32_t>(Bits::Gather8(Load64(pixels)) |
                                                       Bits::Gather8(Load64(pixels + 8)) << 8 |
                                                       Bits::Gather8(Load64(pixels + 16)) << 16);
        StoreRecord(record, ToRecord(order, stored));
    }
}

template <class Bits>
void ScatterThreeByte(const TGroupOrder& order, std::uint8_t* pixels, const std::uint8_t* record, std::size_t groups)
{
    for (; groups > 0; --groups, pixels += 24, record += 3) {
        const std::uint32_t stored = ToStored(order, record);
        Store64(pixels, (Load64(pixels) & ~kLowBits) | Bits::Scatter8(stored & 0xFFu));
        Store64(pixels + 8, (Load64(pixels + 8) & ~kLowBits) | Bits::Scatter8((stored >> 8) & 0xFFu));
        Store64(pixels + 16, (Load64(pixels + 16) & ~kLowBits) | Bits::Scatter8(stored >> 16));
    }
}

template <class Bits>
void GatherFourByte(const TGroupOrder& order, const std::uint8_t* pixels, std::uint8_t* record, std::size_t groups)
{
    for (; groups > 0; --groups, pixels += 32, record += 3) {
        const auto stored = static_cast<std::uint32_t>(
            Bits::Gather6(Load64(pixels)) | Bits::Gather6(Load64(pixels + 8)) << 6 |
            Bits::Gather6(Load64(pixels + 16)) << 12 | Bits::Gather6(Load64(pixels + 24)) << 18);
        StoreRecord(record, ToRecord(order, stored));
    }
}

template <class Bits>
void ScatterFourByte(const TGroupOrder& order, std::uint8_t* pixels, const std::uint8_t* record, std::size_t groups)
{
    for (; groups > 0; --groups, pixels += 32, record += 3) {
        const std::uint32_t stored = ToStored(order, record);
        Store64(pixels, (Load64(pixels) & ~kLowBitsOfTwoPixels) | Bits::Scatter6(stored & 0x3Fu));
        Store64(pixels + 8, (Load64(pixels + 8) & ~kLowBitsOfTwoPixels) | Bits::Scatter6((stored >> 6) & 0x3Fu));
        Store64(pixels + 16, (Load64(pixels + 16) & ~kLowBitsOfTwoPixels) | Bits::Scatter6((stored >> 12) & 0x3Fu));
        Store64(pixels + 24, (Load64(pixels + 24) & ~kLowBitsOfTwoPixels) | Bits::Scatter6(stored >> 18));
    }
}

// An index's bits 0, 1, 2 are the low bits of blue, green, red: stored in the
// order of a blue, green, red pixel.
template <class Bits>
void GatherIndexBits(const std::uint8_t* indices, std::uint8_t* record, std::size_t groups)
{
    for (; groups > 0; --groups, indices += 8, record += 3)
        StoreRecord(record, ToRecord(kBgrOrder, static_cast<std::uint32_t>(Bits::GatherTriples(Load64(indices)))));
}

template <class Bits>
void ScatterIndexBits(std::uint8_t* indices, const std::uint8_t* record, std::size_t groups)
{
    for (; groups > 0; --groups, indices += 8, record += 3)
        Store64(indices, (Load64(indices) & ~kIndexLowBits) | Bits::ScatterTriples(ToStored(kBgrOrder, record)));
}

}  // namespace
}  // namespace korvanta::slotkernels
