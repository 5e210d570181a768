#pragma once
// The hot loops of hiding and revealing: record bytes moved into and out of
// the least significant bits of stored colour values without a call per bit.
//
// Every kernel works on a group of 8 pixels, which hold 24 slots, that is 3
// record bytes, and on whole groups only: the slot access types (SlotAccess.h)
// call them for the groups of a run that lie inside one row and start on a
// group boundary of the walk (slot number divisible by 24), and handle the
// edges slot by slot. Within a group the walk takes each pixel's red, green and
// blue value in turn; a record byte's most significant bit lies in the first
// of its 8 slots.
//
// Pixels come in the layouts the carriers store: blue, green, red (the rows of
// a 24-bit BMP file), blue, green, red, unused (32-bit rows), red, green,
// blue, unused (a 32-bit TBitmap), and palette indices that carry their
// colour's low bits in their own. A 24-bit TBitmap stores its colour values
// in walk order, so any 8 consecutive values are one record byte
// (GatherRgb/ScatterRgb, at any slot divisible by 8).
//
// Each kernel gathers the low bits of a group in stored order, then moves them
// into walk order through three 256-entry tables (or the reverse for the
// scatter). The sets gather differently and give the same bits: the portable
// set masks and multiplies, the BMI2 set uses pext/pdep, the AVX2 set byte
// shuffles 16 pixels at a time without tables, the AVX-512 set permutes 64.
// BestSlotKernels() combines them once per process; tests run each against
// the layouts' definition and the per-pixel walk.

#include <cstddef>
#include <cstdint>

namespace korvanta {

struct TSlotKernels {
    const char* Name;
    // Reads groups of 8 pixels into 3 record bytes each.
    void (*GatherBgr)(const std::uint8_t* pixels, std::uint8_t* record, std::size_t groups);
    void (*GatherBgrx)(const std::uint8_t* pixels, std::uint8_t* record, std::size_t groups);
    void (*GatherRgbx)(const std::uint8_t* pixels, std::uint8_t* record, std::size_t groups);
    // Lays 3 record bytes into each group of 8 pixels, changing only the low
    // bit of each colour value (never the unused byte).
    void (*ScatterBgr)(std::uint8_t* pixels, const std::uint8_t* record, std::size_t groups);
    void (*ScatterBgrx)(std::uint8_t* pixels, const std::uint8_t* record, std::size_t groups);
    void (*ScatterRgbx)(std::uint8_t* pixels, const std::uint8_t* record, std::size_t groups);
    // Palette indices, one byte per pixel, whose low 3 bits are the low bits
    // of their colour's red, green and blue (4r + 2g + b), as in the hiding
    // palette: a write changes only those 3 bits of each index.
    void (*GatherIndexBits)(const std::uint8_t* indices, std::uint8_t* record, std::size_t groups);
    void (*ScatterIndexBits)(std::uint8_t* indices, const std::uint8_t* record, std::size_t groups);
};

// Plain C++, on any processor.
const TSlotKernels& PortableSlotKernels();
// pext/pdep; nullptr when this processor lacks BMI2 or this build cannot
// target it.
const TSlotKernels* Bmi2SlotKernels();
// Byte shuffles and movemask on 32-byte registers for pixels of 3 and 4
// bytes, the portable loops for palette indices; nullptr without AVX2.
const TSlotKernels* Avx2SlotKernels();
// Byte permutes and bit tests on 64-byte registers (AVX-512 F, BW and VBMI)
// for pixels of 3 and 4 bytes, the portable loops for palette indices;
// nullptr without them.
const TSlotKernels* Avx512SlotKernels();
// Per kernel the fastest set this processor runs: AVX-512, else AVX2, for
// pixels of 3 and 4 bytes, BMI2 for palette indices where pext/pdep are fast (not on the first
// two Zen generations, which microcode them), the portable loops otherwise.
const TSlotKernels& BestSlotKernels();

// count record bytes from or into 8 x count colour values stored in walk order.
void GatherRgb(const std::uint8_t* values, std::uint8_t* record, std::size_t count);
void ScatterRgb(std::uint8_t* values, const std::uint8_t* record, std::size_t count);

}  // namespace korvanta
