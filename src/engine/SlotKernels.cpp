#include "engine/SlotKernels.h"

#include <array>
#include <bit>

#include "engine/SlotKernelLoops.h"

namespace korvanta {

static_assert(std::endian::native == std::endian::little,
              "the kernels load eight colour values as one little-endian word");

// Defined in SlotKernelsBmi2.cpp: the BMI2 set, or nullptr where the build
// cannot target BMI2. Data, so that nothing compiled for BMI2 runs before
// the processor has been asked.
extern const TSlotKernels* const kBmi2SlotKernelsIfBuilt;
// The same for AVX2, in SlotKernelsAvx2.cpp, and AVX-512 in SlotKernelsAvx512.cpp.
extern const TSlotKernels* const kAvx2SlotKernelsIfBuilt;
extern const TSlotKernels* const kAvx512SlotKernelsIfBuilt;

namespace {

using namespace slotkernels;

// Byte i's bit 0 at weight 1 << i in the top byte of the product: the partial
// products never meet there (all 256 values are checked by the tests).
constexpr std::uint64_t kGatherLsbFirst = 0x0102040810204080ull;
// The same with byte i's bit at weight 128 >> i.
constexpr std::uint64_t kGatherMsbFirst = 0x8040201008040201ull;

// kSpread[v]: bit i of v in bit 0 of byte i (msbFirst: bit 7 - i).
constexpr std::array<std::uint64_t, 256> MakeSpread(bool msbFirst)
{
    std::array<std::uint64_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v)
        for (unsigned i = 0; i < 8; ++i)
            table[v] |= std::uint64_t{(v >> (msbFirst ? 7 - i : i)) & 1u} << (8 * i);
    return table;
}
constexpr std::array<std::uint64_t, 256> kSpreadLsbFirst = MakeSpread(false);
constexpr std::array<std::uint64_t, 256> kSpreadMsbFirst = MakeSpread(true);

// kSpread6[v]: the 6 bits of v in bit 0 of bytes 0, 1, 2, 4, 5, 6.
constexpr std::array<std::uint64_t, 64> MakeSpread6()
{
    constexpr int kByte[6] = {0, 1, 2, 4, 5, 6};
    std::array<std::uint64_t, 64> table{};
    for (unsigned v = 0; v < 64; ++v)
        for (int i = 0; i < 6; ++i) table[v] |= std::uint64_t{(v >> i) & 1u} << (8 * kByte[i]);
    return table;
}
constexpr std::array<std::uint64_t, 64> kSpread6 = MakeSpread6();

struct TPortableBits {
    static std::uint64_t Gather8(std::uint64_t w) { return ((w & kLowBits) * kGatherLsbFirst) >> 56; }
    static std::uint64_t Scatter8(std::uint64_t bits) { return kSpreadLsbFirst[bits]; }
    // Bytes 0, 1, 2 of a 32-bit half to bits 0, 1, 2: the products of
    // 1 + 2^7 + 2^14 put them side by side at bits 14 to 16 without carries.
    static std::uint64_t Gather3(std::uint32_t half) { return ((half & 0x010101u) * 0x4081u >> 14) & 7u; }
    static std::uint64_t Gather6(std::uint64_t w)
    {
        return Gather3(static_cast<std::uint32_t>(w)) | Gather3(static_cast<std::uint32_t>(w >> 32)) << 3;
    }
    static std::uint64_t Scatter6(std::uint64_t bits) { return kSpread6[bits]; }
    // Fields of 3 bits closed up pairwise: bytes into 16-bit lanes of 6 bits,
    // those into 32-bit lanes of 12, those into 24 bits.
    static std::uint64_t GatherTriples(std::uint64_t w)
    {
        w &= kIndexLowBits;
        w = (w | w >> 5) & 0x003F003F003F003Full;
        w = (w | w >> 10) & 0x00000FFF00000FFFull;
        return (w | w >> 20) & 0xFFFFFFu;
    }
    static std::uint64_t ScatterTriples(std::uint64_t bits)
    {
        bits = (bits | bits << 20) & 0x00000FFF00000FFFull;
        bits = (bits | bits << 10) & 0x003F003F003F003Full;
        return (bits | bits << 5) & kIndexLowBits;
    }
};

void GatherBgrPortable(const std::uint8_t* p, std::uint8_t* r, std::size_t n) { GatherThreeByte<TPortableBits>(kBgrOrder, p, r, n); }
void ScatterBgrPortable(std::uint8_t* p, const std::uint8_t* r, std::size_t n) { ScatterThreeByte<TPortableBits>(kBgrOrder, p, r, n); }
void GatherBgrxPortable(const std::uint8_t* p, std::uint8_t* r, std::size_t n) { GatherFourByte<TPortableBits>(kBgrOrder, p, r, n); }
void ScatterBgrxPortable(std::uint8_t* p, const std::uint8_t* r, std::size_t n) { ScatterFourByte<TPortableBits>(kBgrOrder, p, r, n); }
void GatherRgbxPortable(const std::uint8_t* p, std::uint8_t* r, std::size_t n) { GatherFourByte<TPortableBits>(kRgbOrder, p, r, n); }
void ScatterRgbxPortable(std::uint8_t* p, const std::uint8_t* r, std::size_t n) { ScatterFourByte<TPortableBits>(kRgbOrder, p, r, n); }
void GatherIndexBitsPortable(const std::uint8_t* p, std::uint8_t* r, std::size_t n) { GatherIndexBits<TPortableBits>(p, r, n); }
void ScatterIndexBitsPortable(std::uint8_t* p, const std::uint8_t* r, std::size_t n) { ScatterIndexBits<TPortableBits>(p, r, n); }

constexpr TSlotKernels kPortable{"portable",          GatherBgrPortable,       GatherBgrxPortable,
                                 GatherRgbxPortable,  ScatterBgrPortable,      ScatterBgrxPortable,
                                 ScatterRgbxPortable, GatherIndexBitsPortable, ScatterIndexBitsPortable};

bool PextIsSlow()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // Microcoded on these: tens to hundreds of cycles per instruction.
    return __builtin_cpu_is("amdfam15h") || __builtin_cpu_is("znver1") || __builtin_cpu_is("znver2");
#else
    return false;
#endif
}

}  // namespace

const TSlotKernels& PortableSlotKernels() { return kPortable; }

const TSlotKernels* Bmi2SlotKernels()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool present = __builtin_cpu_supports("bmi2");
    return present ? kBmi2SlotKernelsIfBuilt : nullptr;
#else
    return nullptr;
#endif
}

const TSlotKernels* Avx2SlotKernels()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool present = __builtin_cpu_supports("avx2");
    return present ? kAvx2SlotKernelsIfBuilt : nullptr;
#else
    return nullptr;
#endif
}

const TSlotKernels* Avx512SlotKernels()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool present = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi");
    return present ? kAvx512SlotKernelsIfBuilt : nullptr;
#else
    return nullptr;
#endif
}

const TSlotKernels& BestSlotKernels()
{
    static const TSlotKernels best = [] {
        TSlotKernels set = kPortable;
        set.Name = "portable";
        if (const TSlotKernels* bmi2 = Bmi2SlotKernels(); bmi2 != nullptr && !PextIsSlow()) {
            set = *bmi2;
            set.Name = "bmi2";
        }
        const TSlotKernels* wide = Avx512SlotKernels();
        if (wide == nullptr) wide = Avx2SlotKernels();
        if (wide != nullptr) {
            set.GatherBgr = wide->GatherBgr;
            set.GatherBgrx = wide->GatherBgrx;
            set.GatherRgbx = wide->GatherRgbx;
            set.ScatterBgr = wide->ScatterBgr;
            set.ScatterBgrx = wide->ScatterBgrx;
            set.ScatterRgbx = wide->ScatterRgbx;
            set.Name = set.GatherIndexBits == kPortable.GatherIndexBits ? wide->Name
                       : wide == Avx2SlotKernels()                      ? "avx2+bmi2"
                                                                        : "avx512+bmi2";
        }
        return set;
    }();
    return best;
}

void GatherRgb(const std::uint8_t* values, std::uint8_t* record, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, values += 8)
        record[i] = static_cast<std::uint8_t>(((Load64(values) & kLowBits) * kGatherMsbFirst) >> 56);
}

void ScatterRgb(std::uint8_t* values, const std::uint8_t* record, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, values += 8)
        Store64(values, (Load64(values) & ~kLowBits) | kSpreadMsbFirst[record[i]]);
}

}  // namespace korvanta
