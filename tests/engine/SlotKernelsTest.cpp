// The kernels against the layouts' own definition: slot k of a group of 8
// pixels is colour value k mod 3 (red, green, blue) of pixel k div 3, stored
// at the byte and bit that layout gives it; record byte j holds slots 8j to 8j + 7,
// most significant bit first. Every kernel set this processor runs is
// checked, with every byte value in each of a group's three record bytes.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "NoisePictures.h"
#include "engine/SlotKernels.h"

using namespace korvanta;
using namespace korvanta::test;

namespace {

struct TLayout {
    const char* Name;
    int PixelBytes;
    int ByteOfChannel[3];  // where red, green and blue lie in a pixel
    int BitOfChannel[3];   // and which of their bits carries the slot
    std::function<void(const TSlotKernels&, const std::uint8_t*, std::uint8_t*, std::size_t)> Gather;
    std::function<void(const TSlotKernels&, std::uint8_t*, const std::uint8_t*, std::size_t)> Scatter;
};

std::vector<TLayout> Layouts()
{
    return {
        {"bgr", 3, {2, 1, 0}, {0, 0, 0}, [](auto& k, auto p, auto r, auto n) { k.GatherBgr(p, r, n); },
         [](auto& k, auto p, auto r, auto n) { k.ScatterBgr(p, r, n); }},
        {"bgrx", 4, {2, 1, 0}, {0, 0, 0}, [](auto& k, auto p, auto r, auto n) { k.GatherBgrx(p, r, n); },
         [](auto& k, auto p, auto r, auto n) { k.ScatterBgrx(p, r, n); }},
        {"rgbx", 4, {0, 1, 2}, {0, 0, 0}, [](auto& k, auto p, auto r, auto n) { k.GatherRgbx(p, r, n); },
         [](auto& k, auto p, auto r, auto n) { k.ScatterRgbx(p, r, n); }},
        // Walk order throughout; GatherRgb counts record bytes, not groups.
        {"rgb", 3, {0, 1, 2}, {0, 0, 0}, [](auto&, auto p, auto r, auto n) { GatherRgb(p, r, 3 * n); },
         [](auto&, auto p, auto r, auto n) { ScatterRgb(p, r, 3 * n); }},
        // A palette index whose bits 2, 1, 0 carry red, green, blue.
        {"index", 1, {0, 0, 0}, {2, 1, 0}, [](auto& k, auto p, auto r, auto n) { k.GatherIndexBits(p, r, n); },
         [](auto& k, auto p, auto r, auto n) { k.ScatterIndexBits(p, r, n); }},
    };
}

std::vector<const TSlotKernels*> KernelSets()
{
    std::vector<const TSlotKernels*> sets{&PortableSlotKernels()};
    if (const TSlotKernels* bmi2 = Bmi2SlotKernels()) sets.push_back(bmi2);
    if (const TSlotKernels* avx2 = Avx2SlotKernels()) sets.push_back(avx2);
    if (const TSlotKernels* avx512 = Avx512SlotKernels()) sets.push_back(avx512);
    return sets;
}

std::size_t StoredAt(const TLayout& layout, std::size_t slot)
{
    return slot / 3 * static_cast<std::size_t>(layout.PixelBytes) +
           static_cast<std::size_t>(layout.ByteOfChannel[slot % 3]);
}
unsigned BitAt(const TLayout& layout, std::size_t slot) { return static_cast<unsigned>(layout.BitOfChannel[slot % 3]); }

// 257 groups (not a multiple of the 4 or 8 that AVX2 or AVX-512 take at once): group g
// carries g, 255 - g and g * 7, each mod 256.
std::vector<std::uint8_t> EveryByteInEveryPosition()
{
    std::vector<std::uint8_t> record;
    for (unsigned g = 0; g < 257; ++g)
        record.insert(record.end(), {static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(255 - g),
                                     static_cast<std::uint8_t>(g * 7)});
    return record;
}

// Nothing but the carrying bit of each value changes, and nothing outside
// the groups.
TEST(SlotKernels, ScatterSetsExactlyTheLowBitsTheLayoutDefines)
{
    const std::vector<std::uint8_t> record = EveryByteInEveryPosition();
    const std::size_t groups = record.size() / 3;
    for (const TSlotKernels* kernels : KernelSets())
        for (const TLayout& layout : Layouts()) {
            SCOPED_TRACE(std::string(kernels->Name) + " " + layout.Name);
            // 16 guard bytes on either side, which must stay as they are.
            const std::vector<std::uint8_t> before =
                NoiseBytes(groups * 8 * static_cast<std::size_t>(layout.PixelBytes) + 32, 5);
            std::vector<std::uint8_t> expected = before;
            for (std::size_t slot = 0; slot < 8 * record.size(); ++slot) {
                const unsigned bit = (record[slot / 8] >> (7 - slot % 8)) & 1u;
                std::uint8_t& value = expected[16 + StoredAt(layout, slot)];
                value = static_cast<std::uint8_t>((value & ~(1u << BitAt(layout, slot))) | bit << BitAt(layout, slot));
            }
            std::vector<std::uint8_t> pixels = before;
            layout.Scatter(*kernels, pixels.data() + 16, record.data(), groups);
            ASSERT_EQ(pixels, expected);
        }
}

TEST(SlotKernels, GatherReadsExactlyTheLowBitsTheLayoutDefines)
{
    const std::size_t groups = 301;  // not a multiple of the 4 or 8 groups AVX2 or AVX-512 take at once
    for (const TSlotKernels* kernels : KernelSets())
        for (const TLayout& layout : Layouts()) {
            SCOPED_TRACE(std::string(kernels->Name) + " " + layout.Name);
            const std::vector<std::uint8_t> pixels =
                NoiseBytes(groups * 8 * static_cast<std::size_t>(layout.PixelBytes), 11);
            std::vector<std::uint8_t> expected(3 * groups, 0);
            for (std::size_t slot = 0; slot < 8 * expected.size(); ++slot)
                expected[slot / 8] = static_cast<std::uint8_t>(
                    expected[slot / 8] | ((pixels[StoredAt(layout, slot)] >> BitAt(layout, slot)) & 1u) << (7 - slot % 8));
            std::vector<std::uint8_t> record(3 * groups, 0xA5);
            layout.Gather(*kernels, pixels.data(), record.data(), groups);
            ASSERT_EQ(record, expected);
        }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// A build that failed to compile the BMI2, AVX2 or AVX-512 set would quietly
// test, and run, a slower set alone.
TEST(SlotKernels, SetsAreBuiltWhereTheProcessorHasThem)
{
    if (__builtin_cpu_supports("bmi2")) {
        ASSERT_NE(Bmi2SlotKernels(), nullptr);
        EXPECT_STREQ(Bmi2SlotKernels()->Name, "bmi2");
    }
    if (__builtin_cpu_supports("avx2")) {
        ASSERT_NE(Avx2SlotKernels(), nullptr);
        EXPECT_STREQ(Avx2SlotKernels()->Name, "avx2");
    }
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi")) {
        ASSERT_NE(Avx512SlotKernels(), nullptr);
        EXPECT_STREQ(Avx512SlotKernels()->Name, "avx512");
        EXPECT_EQ(BestSlotKernels().GatherBgr, Avx512SlotKernels()->GatherBgr);
        EXPECT_EQ(BestSlotKernels().ScatterBgrx, Avx512SlotKernels()->ScatterBgrx);
    } else if (__builtin_cpu_supports("avx2")) {
        EXPECT_EQ(BestSlotKernels().GatherBgr, Avx2SlotKernels()->GatherBgr);
    }
}
#endif

}  // namespace
