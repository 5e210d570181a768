#include "platform/PixelSwap.h"

#include <cstring>

#include "platform/LittleEndian.h"

namespace korvanta {

void SwapRedBlue24Portable(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels)
{
    std::size_t x = 0;
    // Each step loads its three words before it stores any, so dst may be src.
    for (; x + 4 <= pixels; x += 4, src += 12, dst += 12) {
        const std::uint32_t a = LoadLE32(src), b = LoadLE32(src + 4), c = LoadLE32(src + 8);
        auto byte = [](std::uint32_t w, int i) { return (w >> (8 * i)) & 0xFFu; };
        // a = p0[0] p0[1] p0[2] p1[0], b = p1[1] p1[2] p2[0] p2[1], c = p2[2] p3[0] p3[1] p3[2]
        StoreLE32(dst, byte(a, 2) | byte(a, 1) << 8 | byte(a, 0) << 16 | byte(b, 1) << 24);
        StoreLE32(dst + 4, byte(b, 0) | byte(a, 3) << 8 | byte(c, 0) << 16 | byte(b, 3) << 24);
        StoreLE32(dst + 8, byte(b, 2) | byte(c, 3) << 8 | byte(c, 2) << 16 | byte(c, 1) << 24);
    }
    for (; x < pixels; ++x, src += 3, dst += 3) {
        const std::uint8_t first = src[0];
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = first;
    }
}

#ifdef KORVANTA_HAVE_SSSE3_SWAP

bool HaveSsse3()
{
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3;
}

namespace {

__attribute__((target("ssse3"))) void SwapRedBlue24Ssse3(const std::uint8_t* src, std::uint8_t* dst,
                                                         std::size_t pixels)
{
    // Each step reads 16 bytes and writes the first 12 of them, so it stops
    // while 16 bytes remain readable; the portable loop does the rest. A step
    // has read all it needs before it writes, so dst may be src.
    std::size_t x = 0;
    for (; x + 6 <= pixels; x += 4, src += 12, dst += 12) {
        const __m128i v = SwapRedBlue4x24(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
        std::memcpy(dst, &v, 12);
    }
    SwapRedBlue24Portable(src, dst, pixels - x);
}

}  // namespace

void SwapRedBlue24(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels)
{
    if (HaveSsse3())
        SwapRedBlue24Ssse3(src, dst, pixels);
    else
        SwapRedBlue24Portable(src, dst, pixels);
}

#else

void SwapRedBlue24(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels)
{
    SwapRedBlue24Portable(src, dst, pixels);
}

#endif

void SwapRedBlue32(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels)
{
    // One word per pixel: the compiler turns this loop into vector shuffles.
    for (std::size_t x = 0; x < pixels; ++x, src += 4, dst += 4) {
        const std::uint32_t v = LoadLE32(src);
        StoreLE32(dst, (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16);
    }
}

void RemapBytesPortable(std::uint8_t* bytes, std::size_t count, const std::array<std::uint8_t, 256>& table)
{
    // Eight lookups before the eight stores: a store between two lookups
    // could, for all the compiler knows, change the table.
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint8_t looked[8];
        for (int k = 0; k < 8; ++k) looked[k] = table[bytes[i + static_cast<std::size_t>(k)]];
        std::memcpy(bytes + i, looked, 8);
    }
    for (; i < count; ++i) bytes[i] = table[bytes[i]];
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace {

bool HaveAvx512Vbmi()
{
    static const bool vbmi = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vbmi");
    return vbmi;
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void RemapBytesVbmi(std::uint8_t* bytes, std::size_t count,
                                                                          const std::array<std::uint8_t, 256>& table)
{
    // vpermi2b looks 64 indices up in 128 table bytes by their low seven bits;
    // the eighth bit picks the lower or upper half's result.
    const __m512i t0 = _mm512_loadu_si512(table.data());
    const __m512i t1 = _mm512_loadu_si512(table.data() + 64);
    const __m512i t2 = _mm512_loadu_si512(table.data() + 128);
    const __m512i t3 = _mm512_loadu_si512(table.data() + 192);
    std::size_t i = 0;
    for (;; i += 64) {
        const std::size_t left = count - i;
        if (left == 0) break;
        // The last step takes what is left under a mask: nothing past count is read or written.
        const __mmask64 take = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        const __m512i indices = _mm512_maskz_loadu_epi8(take, bytes + i);
        const __m512i low = _mm512_permutex2var_epi8(t0, indices, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, indices, t3);
        _mm512_mask_storeu_epi8(bytes + i, take, _mm512_mask_blend_epi8(_mm512_movepi8_mask(indices), low, high));
        if (left <= 64) break;
    }
}

}  // namespace

void RemapBytes(std::uint8_t* bytes, std::size_t count, const std::array<std::uint8_t, 256>& table)
{
    if (HaveAvx512Vbmi())
        RemapBytesVbmi(bytes, count, table);
    else
        RemapBytesPortable(bytes, count, table);
}

#else

void RemapBytes(std::uint8_t* bytes, std::size_t count, const std::array<std::uint8_t, 256>& table)
{
    RemapBytesPortable(bytes, count, table);
}

#endif

}  // namespace korvanta
