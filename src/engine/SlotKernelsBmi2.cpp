// The BMI2 kernel set. This file alone is compiled for BMI2 (see
// CMakeLists.txt); its code runs only once Bmi2SlotKernels() has found the
// instructions on the processor.

#include "engine/SlotKernels.h"

#if defined(__BMI2__)
#include <immintrin.h>

#include "engine/SlotKernelLoops.h"
#endif

namespace korvanta {

#if defined(__BMI2__)
namespace {

using namespace slotkernels;

struct TBmi2Bits {
    static std::uint64_t Gather8(std::uint64_t w) { return _pext_u64(w, kLowBits); }
    static std::uint64_t Scatter8(std::uint64_t bits) { return _pdep_u64(bits, kLowBits); }
    static std::uint64_t Gather6(std::uint64_t w) { return _pext_u64(w, kLowBitsOfTwoPixels); }
    static std::uint64_t Scatter6(std::uint64_t bits) { return _pdep_u64(bits, kLowBitsOfTwoPixels); }
    static std::uint64_t GatherTriples(std::uint64_t w) { return _pext_u64(w, kIndexLowBits); }
    static std::uint64_t ScatterTriples(std::uint64_t bits) { return _pdep_u64(bits, kIndexLowBits); }
};

void GatherBgrBmi2(const std::uint8_t* p, std::uint8_t* r, std::size_t n) { GatherThreeByte<TBmi2Bits>(kBgrOrder, p, r, n); }
void ScatterBgrBmi2(std::uint8_t* p, const std::uint8_t* r, std::size_t n) { ScatterThreeByte<TBmi2Bits>(kBgrOrder, p, r, n); }
void GatherBgrxBmi2(const std::uint8_t* p, std::uint8_t* r, std::size_t n) { GatherFourByte<TBmi2Bits>(kBgrOrder, p, r, n); }
void ScatterBgrxBmi2(std::uint8_t* p, const std::uint8_t* r, std::size_t n) { ScatterFourByte<TBmi2Bits>(kBgrOrder, p, r, n); }
void GatherRgbxBmi2(const std::uint8_t* p, std::uint8_t* r, std::size_t n) { GatherFourByte<TBmi2Bits>(kRgbOrder, p, r, n); }
void ScatterRgbxBmi2(std::uint8_t* p, const std::uint8_t* r, std::size_t n) { ScatterFourByte<TBmi2Bits>(kRgbOrder, p, r, n); }
void GatherIndexBitsBmi2(const std::uint8_t* p, std::uint8_t* r, std::size_t n) { GatherIndexBits<TBmi2Bits>(p, r, n); }
void ScatterIndexBitsBmi2(std::uint8_t* p, const std::uint8_t* r, std::size_t n) { ScatterIndexBits<TBmi2Bits>(p, r, n); }

constexpr TSlotKernels kBmi2{"bmi2",          GatherBgrBmi2,       GatherBgrxBmi2,  GatherRgbxBmi2,
                             ScatterBgrBmi2,  ScatterBgrxBmi2,     ScatterRgbxBmi2, GatherIndexBitsBmi2,
                             ScatterIndexBitsBmi2};

}  // namespace

extern const TSlotKernels* const kBmi2SlotKernelsIfBuilt;
const TSlotKernels* const kBmi2SlotKernelsIfBuilt = &kBmi2;
#else
extern const TSlotKernels* const kBmi2SlotKernelsIfBuilt;
const TSlotKernels* const kBmi2SlotKernelsIfBuilt = nullptr;
#endif

}  // namespace korvanta
