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

}  // namespace korvanta
