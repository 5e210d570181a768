// BMP load and save of a 2000 x 1500 24-bit picture, and the per-pixel access
// the hiding engine leans on: SetPixel on an 8-bit picture.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/BmpCodec.h"

namespace korvanta {
namespace {

constexpr int kWidth = 2000;
constexpr int kHeight = 1500;

TBitmap Picture24()
{
    TBitmap bitmap(kWidth, kHeight, TPixelFormat::pf24bit);
    std::mt19937 random(1);
    for (std::size_t i = 0; i < bitmap.SizeInBytes(); ++i) bitmap.Bits()[i] = static_cast<std::uint8_t>(random());
    return bitmap;
}

std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string("korvanta-bench-") + std::to_string(::getpid()) + "-" + name))
        .string();
}

void SetBytes(benchmark::State& state, std::size_t perIteration)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(perIteration));
}

void BM_EncodeBmp24(benchmark::State& state)
{
    const TBitmap bitmap = Picture24();
    for (auto _ : state) benchmark::DoNotOptimize(EncodeBmp(bitmap));
    SetBytes(state, bitmap.SizeInBytes());
}
BENCHMARK(BM_EncodeBmp24)->Unit(benchmark::kMillisecond);

void BM_DecodeBmp24(benchmark::State& state)
{
    const std::vector<std::uint8_t> file = EncodeBmp(Picture24());
    for (auto _ : state) benchmark::DoNotOptimize(DecodeBmp(file, "bench.bmp"));
    SetBytes(state, file.size());
}
BENCHMARK(BM_DecodeBmp24)->Unit(benchmark::kMillisecond);

// Through the file system: the save includes the flush to disk and the rename.
void BM_SaveToFile24(benchmark::State& state)
{
    const TBitmap bitmap = Picture24();
    const std::string path = TempPath("save.bmp");
    for (auto _ : state) bitmap.SaveToFile(path);
    std::filesystem::remove(path);
    SetBytes(state, bitmap.SizeInBytes());
}
BENCHMARK(BM_SaveToFile24)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadFromFile24(benchmark::State& state)
{
    const TBitmap bitmap = Picture24();
    const std::string path = TempPath("load.bmp");
    bitmap.SaveToFile(path);
    TBitmap loaded;
    for (auto _ : state) {
        loaded.LoadFromFile(path);
        benchmark::DoNotOptimize(loaded.Bits());
    }
    std::filesystem::remove(path);
    SetBytes(state, bitmap.SizeInBytes());
}
BENCHMARK(BM_LoadFromFile24)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine's write of one hidden bit: read a pixel, change the least
// significant bit of one value, store the pixel. On a palette picture closed
// under those changes (as the hiding palette is) every colour is found exactly.
TBitmap HidingPicture8()
{
    TBitmap bitmap(kWidth, kHeight, TPixelFormat::pf8bit);
    TPalette palette;
    for (int n = 0; n < 32; ++n)
        for (int v = 0; v < 8; ++v)
            palette.push_back({static_cast<std::uint8_t>(((n * 8) & 0xFE) + ((v >> 2) & 1)),
                               static_cast<std::uint8_t>(((n * 40 % 256) & 0xFE) + ((v >> 1) & 1)),
                               static_cast<std::uint8_t>(((255 - n * 8) & 0xFE) + (v & 1)), 0});
    bitmap.SetPalette(palette);
    std::mt19937 random(2);
    for (std::size_t i = 0; i < bitmap.SizeInBytes(); ++i) bitmap.Bits()[i] = static_cast<std::uint8_t>(random());
    return bitmap;
}

void BM_SetPixel8_HidingWalk(benchmark::State& state)
{
    TBitmap bitmap = HidingPicture8();
    int x = 0;
    int y = 0;
    unsigned channel = 0;
    for (auto _ : state) {
        const TColor c = bitmap.GetPixel(x, y);
        bitmap.SetPixel(x, y, c ^ (1u << (8 * channel)));
        if (++channel == 3) {
            channel = 0;
            if (++x == kWidth) {
                x = 0;
                if (++y == kHeight) y = 0;
            }
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SetPixel8_HidingWalk);

// Colours the palette mostly lacks: the nearest-colour search itself.
void BM_SetPixel8_RandomColours(benchmark::State& state)
{
    TBitmap bitmap(kWidth, kHeight, TPixelFormat::pf8bit);  // the fixed 256-colour palette
    std::mt19937 random(3);
    std::vector<TColor> colours(1 << 16);
    for (TColor& c : colours) c = random() & 0xFFFFFF;
    std::size_t i = 0;
    for (auto _ : state) {
        bitmap.SetPixel(static_cast<int>(i % kWidth), static_cast<int>(i / kWidth % kHeight), colours[i & 0xFFFF]);
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SetPixel8_RandomColours);

void BM_NearestPaletteIndex(benchmark::State& state)
{
    const TBitmap bitmap(1, 1, TPixelFormat::pf8bit);
    std::mt19937 random(4);
    std::vector<TColor> colours(1 << 16);
    for (TColor& c : colours) c = random() & 0xFFFFFF;
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bitmap.NearestPaletteIndex(colours[i++ & 0xFFFF]));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_NearestPaletteIndex);

}  // namespace
}  // namespace korvanta
