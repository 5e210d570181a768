// The record's embedding and extraction on a 2000 x 1500 picture filled to
// capacity, per way of reaching the slots: a 24-bit bitmap's buffer, BGR rows
// of a BMP file, and an 8-bit picture with the hiding palette.

#include <benchmark/benchmark.h>

#include "NoisePictures.h"
#include "engine/Image.h"
#include "engine/Operation.h"

using namespace korvanta;
using namespace korvanta::test;

namespace {

constexpr int kWidth = 2000;
constexpr int kHeight = 1500;

const std::vector<std::uint8_t>& Payload()
{
    static const std::vector<std::uint8_t> payload =
        NoiseBytes(static_cast<std::size_t>(CapacityOf(kWidth, kHeight) - kMaxHeaderBytes), 1);
    return payload;
}

void Hide(TBitmap& bitmap)
{
    TKeystream keystream;
    keystream.init_PRNG("bench");
    TSilentProgressHost host;
    TOperationEngine engine;
    engine.StartWalk(bitmap);
    engine.EmbedFile(bitmap, keystream, host, "payload.bin", Payload());
}

void BM_Embed24Bit(benchmark::State& state)
{
    TBitmap bitmap = NoiseCover(kWidth, kHeight, TPixelFormat::pf24bit, 1);
    for (auto _ : state) Hide(bitmap);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Payload().size()));
}
BENCHMARK(BM_Embed24Bit)->Unit(benchmark::kMillisecond);

void BM_Extract24Bit(benchmark::State& state)
{
    TBitmap bitmap = NoiseCover(kWidth, kHeight, TPixelFormat::pf24bit, 1);
    Hide(bitmap);
    for (auto _ : state) {
        TKeystream keystream;
        keystream.init_PRNG("bench");
        TSilentProgressHost host;
        TOperationEngine engine;
        engine.StartWalk(bitmap);
        TExtractResult result = engine.ReadRecordHeader(bitmap, keystream);
        engine.ExtractContent(bitmap, host, result);
        benchmark::DoNotOptimize(result.Content.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Payload().size()));
}
BENCHMARK(BM_Extract24Bit)->Unit(benchmark::kMillisecond);

void BM_EmbedBgrRows(benchmark::State& state)
{
    const std::size_t stride = kWidth * 3;
    std::vector<std::uint8_t> file = NoiseBytes(stride * kHeight, 2);
    const TBgrRows rows{file.data() + stride * (kHeight - 1), -static_cast<std::ptrdiff_t>(stride), kWidth, kHeight};
    for (auto _ : state) {
        TKeystream keystream;
        keystream.init_PRNG("bench");
        TSilentProgressHost host;
        TOperationEngine engine;
        engine.StartWalk(rows);
        engine.EmbedFile(rows, keystream, host, "payload.bin", Payload());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Payload().size()));
}
BENCHMARK(BM_EmbedBgrRows)->Unit(benchmark::kMillisecond);

void BM_Embed8BitHidingPalette(benchmark::State& state)
{
    TBitmap bitmap = NoiseCover(kWidth, kHeight, TPixelFormat::pf8bit, 3);
    TSilentProgressHost host;
    TImageProcessEngine().ConvertForHiding(bitmap, host);
    for (auto _ : state) Hide(bitmap);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Payload().size()));
}
BENCHMARK(BM_Embed8BitHidingPalette)->Unit(benchmark::kMillisecond);

void BM_ConvertForHiding8Bit(benchmark::State& state)
{
    const TBitmap cover = NoiseCover(kWidth, kHeight, TPixelFormat::pf8bit, 3);
    for (auto _ : state) {
        state.PauseTiming();
        TBitmap bitmap = cover;
        state.ResumeTiming();
        TSilentProgressHost host;
        TImageProcessEngine().ConvertForHiding(bitmap, host);
    }
}
BENCHMARK(BM_ConvertForHiding8Bit)->Unit(benchmark::kMillisecond);

}  // namespace
