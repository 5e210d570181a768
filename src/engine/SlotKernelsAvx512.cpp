// The AVX-512 kernels (F, BW and VBMI) for pixels of 3 and 4 bytes. This file
// alone is compiled for those instructions (see CMakeLists.txt); its code runs
// only once Avx512SlotKernels() has found them on the processor.
//
// A block is 64 pixels: 192 slots, 24 record bytes, 3 or 4 registers of 64
// stored bytes. Reading takes each 8 record bytes (64 slots) with a byte
// permute across two registers, which puts every slot's stored byte in the
// lane whose bit of a 64-bit mask is that slot's bit of the record (lane j is
// bit j mod 8 of record byte j div 8, its most significant bit the first
// slot), and one test of the low bits; where the 64 slots reach into a third
// register, a masked permute brings those lanes in. Writing turns each 8
// record bytes into 64 lanes of 0 or 1, permutes them back to where the slots
// are stored (a register's slots come from at most three such groups of
// lanes) and merges them into the low bits. Groups left over go through the portable loops.

#include "engine/SlotKernels.h"

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VBMI__)
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#endif

namespace korvanta {

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VBMI__)
namespace {

constexpr std::size_t kBlockGroups = 8;  // 64 pixels
constexpr std::size_t kLanes = 64;
constexpr std::size_t kRecordWords = 3;  // 8 record bytes each

// Where each slot of a block lies and how the lanes move.
template <std::size_t PixelBytes, bool Bgr>
struct TBlockPlan {
    static constexpr std::size_t kRegisters = PixelBytes;  // 64 pixels of PixelBytes bytes, 64 bytes a register

    // Byte of the block that slot s (0 to 191) takes.
    static constexpr int StoredOf(int s) { return s / 3 * static_cast<int>(PixelBytes) + (Bgr ? 2 - s % 3 : s % 3); }
    // The slot, counted within its 64, that lane j of a mask holds (and, the
    // mapping being its own inverse, the lane that holds slot j).
    static constexpr int SlotOfLane(int j) { return 8 * (j / 8) + 7 - j % 8; }

    // Reading: record word k from registers GatherFirst[k] and the next
    // (GatherPairLanes), and the one after those (GatherThirdLanes).
    int GatherFirst[kRecordWords]{};
    std::uint64_t GatherThirdLanes[kRecordWords]{};
    alignas(64) std::uint8_t GatherPair[kRecordWords][kLanes]{};
    alignas(64) std::uint8_t GatherThird[kRecordWords][kLanes]{};

    // Writing: register r's slots from the lanes of words ScatterFirst[r]
    // and the next (PairLanes), and of the word after those (ThirdLanes).
    int ScatterFirst[kRegisters]{};
    std::uint64_t PairLanes[kRegisters]{};
    std::uint64_t ThirdLanes[kRegisters]{};
    alignas(64) std::uint8_t Pair[kRegisters][kLanes]{};
    alignas(64) std::uint8_t Third[kRegisters][kLanes]{};
    alignas(64) std::uint8_t Keep[kRegisters][kLanes]{};

    constexpr TBlockPlan()
    {
        for (std::size_t k = 0; k < kRecordWords; ++k) {
            int first = static_cast<int>(kRegisters);
            for (int j = 0; j < static_cast<int>(kLanes); ++j) {
                const int b = StoredOf(64 * static_cast<int>(k) + SlotOfLane(j)) / 64;
                first = first < b ? first : b;
            }
            GatherFirst[k] = first;
            for (int j = 0; j < static_cast<int>(kLanes); ++j) {
                const int b = StoredOf(64 * static_cast<int>(k) + SlotOfLane(j)) - 64 * first;
                if (b < 128) {
                    GatherPair[k][j] = static_cast<std::uint8_t>(b);
                } else if (b < 192) {
                    GatherThird[k][j] = static_cast<std::uint8_t>(b - 128);
                    GatherThirdLanes[k] |= std::uint64_t{1} << j;
                } else {
                    throw "a record word's slots span more than three registers";
                }
            }
        }
        for (std::size_t r = 0; r < kRegisters; ++r) {
            int slotOf[kLanes];
            int first = static_cast<int>(kRecordWords);
            for (int i = 0; i < static_cast<int>(kLanes); ++i) {
                slotOf[i] = -1;
                for (int s = 0; s < 64 * static_cast<int>(kRecordWords); ++s)
                    if (StoredOf(s) == 64 * static_cast<int>(r) + i) slotOf[i] = s;
                if (slotOf[i] >= 0) first = first < slotOf[i] / 64 ? first : slotOf[i] / 64;
            }
            ScatterFirst[r] = first;
            for (int i = 0; i < static_cast<int>(kLanes); ++i) {
                Keep[r][i] = slotOf[i] >= 0 ? std::uint8_t{0xFE} : std::uint8_t{0xFF};
                if (slotOf[i] < 0) continue;
                const int word = slotOf[i] / 64 - first;
                const int lane = SlotOfLane(slotOf[i] % 64);
                if (word < 2) {
                    Pair[r][i] = static_cast<std::uint8_t>(64 * word + lane);
                    PairLanes[r] |= std::uint64_t{1} << i;
                } else if (word == 2) {
                    Third[r][i] = static_cast<std::uint8_t>(lane);
                    ThirdLanes[r] |= std::uint64_t{1} << i;
                } else {
                    throw "a register's slots span more than three record words";
                }
            }
        }
    }
};

template <std::size_t PixelBytes, bool Bgr>
constexpr TBlockPlan<PixelBytes, Bgr> kPlan{};

__m512i Load64(const std::uint8_t* p) { return _mm512_loadu_si512(p); }

template <std::size_t PixelBytes, bool Bgr, class Tail>
void GatherBlocks(const std::uint8_t* pixels, std::uint8_t* record, std::size_t groups, Tail tail)
{
    constexpr auto& plan = kPlan<PixelBytes, Bgr>;
    const __m512i one = _mm512_set1_epi8(1);
    for (; groups >= kBlockGroups; groups -= kBlockGroups, pixels += 64 * PixelBytes, record += 8 * kRecordWords) {
        __m512i stored[PixelBytes];
#pragma GCC unroll 4
        for (std::size_t r = 0; r < PixelBytes; ++r) stored[r] = Load64(pixels + 64 * r);
#pragma GCC unroll 3
        for (std::size_t k = 0; k < kRecordWords; ++k) {
            const int f = plan.GatherFirst[k];
            __m512i lanes = _mm512_permutex2var_epi8(stored[f], Load64(plan.GatherPair[k]),
                                                     stored[f + 1 < static_cast<int>(PixelBytes) ? f + 1 : f]);
            if (plan.GatherThirdLanes[k] != 0)
                lanes = _mm512_mask_permutexvar_epi8(lanes, plan.GatherThirdLanes[k], Load64(plan.GatherThird[k]),
                                                     stored[f + 2]);
            const std::uint64_t bits = _mm512_test_epi8_mask(lanes, one);
            std::memcpy(record + 8 * k, &bits, 8);
        }
    }
    tail(pixels, record, groups);
}

template <std::size_t PixelBytes, bool Bgr, class Tail>
void ScatterBlocks(std::uint8_t* pixels, const std::uint8_t* record, std::size_t groups, Tail tail)
{
    constexpr auto& plan = kPlan<PixelBytes, Bgr>;
    const __m512i one = _mm512_set1_epi8(1);
    for (; groups >= kBlockGroups; groups -= kBlockGroups, pixels += 64 * PixelBytes, record += 8 * kRecordWords) {
        __m512i bits[kRecordWords];
#pragma GCC unroll 3
        for (std::size_t k = 0; k < kRecordWords; ++k) {
            std::uint64_t word = 0;
            std::memcpy(&word, record + 8 * k, 8);
            bits[k] = _mm512_maskz_mov_epi8(word, one);
        }
#pragma GCC unroll 4
        for (std::size_t r = 0; r < PixelBytes; ++r) {
            const int f = plan.ScatterFirst[r];
            __m512i value = _mm512_maskz_permutex2var_epi8(plan.PairLanes[r], bits[f], Load64(plan.Pair[r]),
                                                           bits[f + 1 < static_cast<int>(kRecordWords) ? f + 1 : f]);
            if (plan.ThirdLanes[r] != 0)
                value = _mm512_mask_permutexvar_epi8(value, plan.ThirdLanes[r], Load64(plan.Third[r]), bits[f + 2]);
            std::uint8_t* at = pixels + 64 * r;
            // (stored & keep) | value
            _mm512_storeu_si512(at, _mm512_ternarylogic_epi32(Load64(at), Load64(plan.Keep[r]), value, 0xEA));
        }
    }
    tail(pixels, record, groups);
}

const TSlotKernels& Tail() { return PortableSlotKernels(); }

void GatherBgrAvx512(const std::uint8_t* p, std::uint8_t* r, std::size_t n) { GatherBlocks<3u, true>(p, r, n, Tail().GatherBgr); }
void GatherBgrxAvx512(const std::uint8_t* p, std::uint8_t* r, std::size_t n) { GatherBlocks<4u, true>(p, r, n, Tail().GatherBgrx); }
void GatherRgbxAvx512(const std::uint8_t* p, std::uint8_t* r, std::size_t n) { GatherBlocks<4u, false>(p, r, n, Tail().GatherRgbx); }
void ScatterBgrAvx512(std::uint8_t* p, const std::uint8_t* r, std::size_t n) { ScatterBlocks<3u, true>(p, r, n, Tail().ScatterBgr); }
void ScatterBgrxAvx512(std::uint8_t* p, const std::uint8_t* r, std::size_t n) { ScatterBlocks<4u, true>(p, r, n, Tail().ScatterBgrx); }
void ScatterRgbxAvx512(std::uint8_t* p, const std::uint8_t* r, std::size_t n) { ScatterBlocks<4u, false>(p, r, n, Tail().ScatterRgbx); }
// Palette indices take no permutes: the portable loops.
void GatherIndexBitsAvx512(const std::uint8_t* p, std::uint8_t* r, std::size_t n) { Tail().GatherIndexBits(p, r, n); }
void ScatterIndexBitsAvx512(std::uint8_t* p, const std::uint8_t* r, std::size_t n) { Tail().ScatterIndexBits(p, r, n); }

constexpr TSlotKernels kAvx512{"avx512",          GatherBgrAvx512,       GatherBgrxAvx512,  GatherRgbxAvx512,
                               ScatterBgrAvx512,  ScatterBgrxAvx512,     ScatterRgbxAvx512, GatherIndexBitsAvx512,
                               ScatterIndexBitsAvx512};

}  // namespace

extern const TSlotKernels* const kAvx512SlotKernelsIfBuilt;
const TSlotKernels* const kAvx512SlotKernelsIfBuilt = &kAvx512;
#else
extern const TSlotKernels* const kAvx512SlotKernelsIfBuilt;
const TSlotKernels* const kAvx512SlotKernelsIfBuilt = nullptr;
#endif

}  // namespace korvanta
