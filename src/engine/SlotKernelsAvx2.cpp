// The AVX2 kernels for pixels of 3 and 4 bytes. This file alone is compiled
// for AVX2 (see CMakeLists.txt); its code runs only once Avx2SlotKernels()
// has found the instructions on the processor.
//
// A block is 16 pixels: 48 slots, 6 record bytes, 3 or 4 registers of 16
// stored bytes. Reading shifts each byte's bit 0 into its bit 7, shuffles the
// bytes into the order of the record's bits (16 slots per register, each
// record byte's most significant bit in the highest of its 8 lanes) and takes
// the top bits with movemask; writing turns 16 record bits into 16 bytes of 0
// or 1 and shuffles them back to where the slots are stored. The two 128-bit
// lanes of a register take two blocks at once; groups left over go through
// the portable loops.

#include "engine/SlotKernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#endif

namespace korvanta {

#if defined(__AVX2__)
namespace {

// Where each slot of a block lies and how the registers' bytes move.
template <std::size_t PixelBytes, bool Bgr>
struct TBlockPlan {
    static constexpr std::size_t kRegisters = PixelBytes;  // 16 pixels of PixelBytes bytes, 16 bytes a register

    // Byte of the block that slot s (0 to 47) takes.
    static constexpr int StoredOf(int s) { return s / 3 * static_cast<int>(PixelBytes) + (Bgr ? 2 - s % 3 : s % 3); }
    // The slot whose bit lane j (0 to 15) of the record register k holds:
    // movemask puts lane j at bit j, and bit j of a record byte is its slot
    // 7 - j.
    static constexpr int SlotOfLane(int k, int j) { return 16 * k + 8 * (j / 8) + 7 - j % 8; }

    alignas(32) std::uint8_t Gather[3][kRegisters][32]{};
    bool GatherUsed[3][kRegisters]{};
    alignas(32) std::uint8_t Scatter[kRegisters][3][32]{};
    bool ScatterUsed[kRegisters][3]{};
    alignas(32) std::uint8_t Keep[kRegisters][32]{};

    constexpr TBlockPlan()
    {
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t r = 0; r < kRegisters; ++r)
                for (std::size_t lane = 0; lane < 32; ++lane) {
                    const int b = StoredOf(SlotOfLane(static_cast<int>(k), static_cast<int>(lane % 16)));
                    const bool here = static_cast<std::size_t>(b / 16) == r;
                    Gather[k][r][lane] = here ? static_cast<std::uint8_t>(b % 16) : std::uint8_t{0x80};
                    GatherUsed[k][r] = GatherUsed[k][r] || here;
                }
        for (std::size_t r = 0; r < kRegisters; ++r)
            for (std::size_t lane = 0; lane < 32; ++lane) {
                const auto b = static_cast<int>(16 * r + lane % 16);
                int slot = -1;
                for (int s = 0; s < 48; ++s)
                    if (StoredOf(s) == b) slot = s;
                Keep[r][lane] = slot >= 0 ? std::uint8_t{0xFE} : std::uint8_t{0xFF};
                for (std::size_t k = 0; k < 3; ++k) {
                    const int t = slot - 16 * static_cast<int>(k);
                    const bool here = slot >= 0 && t >= 0 && t < 16;
                    Scatter[r][k][lane] = here ? static_cast<std::uint8_t>(8 * (t / 8) + 7 - t % 8) : std::uint8_t{0x80};
                    ScatterUsed[r][k] = ScatterUsed[r][k] || here;
                }
            }
    }
};

template <std::size_t PixelBytes, bool Bgr>
constexpr TBlockPlan<PixelBytes, Bgr> kPlan{};

__m256i LoadPair(const std::uint8_t* low, const std::uint8_t* high)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

void StorePair(std::uint8_t* low, std::uint8_t* high, __m256i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(v, 1));
}

__m256i Load32(const std::uint8_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }

// Two blocks (4 groups) at a time; the rest through the portable loops.
template <std::size_t PixelBytes, bool Bgr, class Tail>
void GatherBlocks(const std::uint8_t* pixels, std::uint8_t* record, std::size_t groups, Tail tail)
{
    constexpr auto& plan = kPlan<PixelBytes, Bgr>;
    constexpr std::size_t kBlockBytes = 16 * PixelBytes;
    for (; groups >= 4; groups -= 4, pixels += 2 * kBlockBytes, record += 12) {
        __m256i stored[PixelBytes];
#pragma GCC unroll 4
        for (std::size_t r = 0; r < PixelBytes; ++r)
            stored[r] = _mm256_slli_epi16(LoadPair(pixels + 16 * r, pixels + kBlockBytes + 16 * r), 7);
        // Record bytes 2k and 2k + 1 of each block: the low and high half of
        // movemask k.
        std::uint64_t first = 0;
        std::uint64_t second = 0;
#pragma GCC unroll 3
        for (std::size_t k = 0; k < 3; ++k) {
            __m256i lanes = _mm256_setzero_si256();
#pragma GCC unroll 4
            for (std::size_t r = 0; r < PixelBytes; ++r)
                if (plan.GatherUsed[k][r])
                    lanes = _mm256_or_si256(lanes, _mm256_shuffle_epi8(stored[r], Load32(plan.Gather[k][r])));
            const auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes));
            first |= std::uint64_t{bits & 0xFFFFu} << (16 * k);
            second |= std::uint64_t{bits >> 16} << (16 * k);
        }
        // 8 bytes for the first block (its last two are the second block's
        // place, written next), 6 for the second.
        std::memcpy(record, &first, 8);
        std::memcpy(record + 6, &second, 6);
    }
    tail(pixels, record, groups);
}

template <std::size_t PixelBytes, bool Bgr, class Tail>
void ScatterBlocks(std::uint8_t* pixels, const std::uint8_t* record, std::size_t groups, Tail tail)
{
    constexpr auto& plan = kPlan<PixelBytes, Bgr>;
    constexpr std::size_t kBlockBytes = 16 * PixelBytes;
    // The 12 record bytes of two blocks as bytes 0 to 7 and 4 to 11 in the
    // low halves of the two lanes; spread[k] puts record byte 2k of the lane's
    // block in lanes 0 to 7 and byte 2k + 1 in lanes 8 to 15, where lane j
    // tests bit j mod 8.
    const __m256i spread[3] = {
        _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3),
        _mm256_setr_epi8(2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5),
        _mm256_setr_epi8(4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7)};
    const __m256i select = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,  //
                                            1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m256i one = _mm256_set1_epi8(1);
    for (; groups >= 4; groups -= 4, pixels += 2 * kBlockBytes, record += 12) {
        const __m256i bytes = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(record))),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(record + 4)), 1);
        __m256i bits[3];
#pragma GCC unroll 3
        for (std::size_t k = 0; k < 3; ++k) {
            // The tested bit, wherever it is, becomes 1 by an unsigned minimum.
            bits[k] = _mm256_min_epu8(_mm256_and_si256(_mm256_shuffle_epi8(bytes, spread[k]), select), one);
        }
#pragma GCC unroll 4
        for (std::size_t r = 0; r < PixelBytes; ++r) {
            __m256i value = _mm256_setzero_si256();
#pragma GCC unroll 3
            for (std::size_t k = 0; k < 3; ++k)
                if (plan.ScatterUsed[r][k])
                    value = _mm256_or_si256(value, _mm256_shuffle_epi8(bits[k], Load32(plan.Scatter[r][k])));
            std::uint8_t* low = pixels + 16 * r;
            std::uint8_t* high = pixels + kBlockBytes + 16 * r;
            StorePair(low, high, _mm256_or_si256(_mm256_and_si256(LoadPair(low, high), Load32(plan.Keep[r])), value));
        }
    }
    tail(pixels, record, groups);
}

const TSlotKernels& Tail() { return PortableSlotKernels(); }

void GatherBgrAvx2(const std::uint8_t* p, std::uint8_t* r, std::size_t n) { GatherBlocks<3u, true>(p, r, n, Tail().GatherBgr); }
void GatherBgrxAvx2(const std::uint8_t* p, std::uint8_t* r, std::size_t n) { GatherBlocks<4u, true>(p, r, n, Tail().GatherBgrx); }
void GatherRgbxAvx2(const std::uint8_t* p, std::uint8_t* r, std::size_t n) { GatherBlocks<4u, false>(p, r, n, Tail().GatherRgbx); }
void ScatterBgrAvx2(std::uint8_t* p, const std::uint8_t* r, std::size_t n) { ScatterBlocks<3u, true>(p, r, n, Tail().ScatterBgr); }
void ScatterBgrxAvx2(std::uint8_t* p, const std::uint8_t* r, std::size_t n) { ScatterBlocks<4u, true>(p, r, n, Tail().ScatterBgrx); }
void ScatterRgbxAvx2(std::uint8_t* p, const std::uint8_t* r, std::size_t n) { ScatterBlocks<4u, false>(p, r, n, Tail().ScatterRgbx); }
// Palette indices take no shuffles: the portable loops.
void GatherIndexBitsAvx2(const std::uint8_t* p, std::uint8_t* r, std::size_t n) { Tail().GatherIndexBits(p, r, n); }
void ScatterIndexBitsAvx2(std::uint8_t* p, const std::uint8_t* r, std::size_t n) { Tail().ScatterIndexBits(p, r, n); }

constexpr TSlotKernels kAvx2{"avx2",          GatherBgrAvx2,       GatherBgrxAvx2,  GatherRgbxAvx2,
                             ScatterBgrAvx2,  ScatterBgrxAvx2,     ScatterRgbxAvx2, GatherIndexBitsAvx2,
                             ScatterIndexBitsAvx2};

}  // namespace

extern const TSlotKernels* const kAvx2SlotKernelsIfBuilt;
const TSlotKernels* const kAvx2SlotKernelsIfBuilt = &kAvx2;
#else
extern const TSlotKernels* const kAvx2SlotKernelsIfBuilt;
const TSlotKernels* const kAvx2SlotKernelsIfBuilt = nullptr;
#endif

}  // namespace korvanta
