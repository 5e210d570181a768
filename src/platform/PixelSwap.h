#pragma once
// Exchanging the first and third byte of every pixel: BMP files store blue,
// green, red (and a fourth byte) where TBitmap keeps red, green, blue. The
// exchange is its own inverse, so the same calls serve reading and writing.
// A byte-by-byte loop over a large picture costs several times a copy of it:
// x86-64 processors with SSSE3 shuffle sixteen bytes at a time, and the
// portable loop moves four pixels as three 32-bit words.
//
// src and dst either do not overlap or are the same address (in place).
//
// The same unit replaces every index of a palette picture through a table of
// 256 (a picture redrawn into another palette): where AVX-512 VBMI is there,
// a pair of byte permutes looks up 64 indices at a time; elsewhere a loop
// loads eight indices before it stores them.

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KORVANTA_HAVE_SSSE3_SWAP 1
#endif

namespace korvanta {

// 3-byte pixels: byte 0 and byte 2 of each exchanged.
void SwapRedBlue24(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels);
// 4-byte pixels: byte 0 and byte 2 of each exchanged, bytes 1 and 3 kept.
void SwapRedBlue32(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels);

// Each of count bytes at bytes replaced by table[byte], in place.
void RemapBytes(std::uint8_t* bytes, std::size_t count, const std::array<std::uint8_t, 256>& table);
void RemapBytesPortable(std::uint8_t* bytes, std::size_t count, const std::array<std::uint8_t, 256>& table);

// The same exchange without the processor check, for tests that hold both ways
// against each other on any machine.
void SwapRedBlue24Portable(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels);

#ifdef KORVANTA_HAVE_SSSE3_SWAP
// Whether this processor has SSSE3 (asked once).
bool HaveSsse3();
// For SIMD code of its own (compiled with target("ssse3")): the shuffle of
// sixteen bytes that exchanges byte 0 and 2 of the four 3-byte pixels in bytes
// 0-11 and keeps bytes 12-15 in place.
__attribute__((target("ssse3"))) inline __m128i SwapRedBlue4x24(__m128i bytes)
{
    return _mm_shuffle_epi8(bytes, _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15));
}
#endif

}  // namespace korvanta
