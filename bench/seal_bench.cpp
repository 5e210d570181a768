// The sealed container: the key derivation at the default cost (what every
// sealed hide and reveal pays once), and sealing and opening throughput for
// 1 MiB and 100 MiB at the cheapest cost, where the cipher, the copies and
// the first touch of fresh memory dominate.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "seal/Container.h"

namespace korvanta {
namespace {

std::vector<std::uint8_t> Content(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::mt19937 random(1);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

void BM_DeriveKeyAtDefaultCost(benchmark::State& state)
{
    const TGuardedBytes passphrase = TGuardedBytes::CopyOf(std::string_view("kata sandi yang panjang"));
    for (auto _ : state) benchmark::DoNotOptimize(SealFile("a", {}, passphrase, kDefaultSealCost));
    state.counters["ops"] = kDefaultSealCost.OpsLimit;
    state.counters["MiB"] = kDefaultSealCost.MemLimitKiB / 1024.0;
}
BENCHMARK(BM_DeriveKeyAtDefaultCost)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

void BM_Seal(benchmark::State& state)
{
    const std::vector<std::uint8_t> content = Content(static_cast<std::size_t>(state.range(0)));
    const TGuardedBytes passphrase = TGuardedBytes::CopyOf(std::string_view("p"));
    for (auto _ : state) benchmark::DoNotOptimize(SealFile("data.bin", content, passphrase, kMinSealCost));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Seal)->Arg(1 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

void BM_Open(benchmark::State& state)
{
    const TGuardedBytes passphrase = TGuardedBytes::CopyOf(std::string_view("p"));
    const std::vector<std::uint8_t> container =
        SealFile("data.bin", Content(static_cast<std::size_t>(state.range(0))), passphrase, kMinSealCost);
    for (auto _ : state) benchmark::DoNotOptimize(OpenSealedFile(container, passphrase));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Open)->Arg(1 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

// The container given up by the caller: decrypted in its own buffer.
void BM_OpenGivenUp(benchmark::State& state)
{
    const TGuardedBytes passphrase = TGuardedBytes::CopyOf(std::string_view("p"));
    const std::vector<std::uint8_t> container =
        SealFile("data.bin", Content(static_cast<std::size_t>(state.range(0))), passphrase, kMinSealCost);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::uint8_t> copy = container;
        state.ResumeTiming();
        benchmark::DoNotOptimize(OpenSealedFile(std::move(copy), passphrase));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenGivenUp)->Arg(1 << 20)->Arg(100 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvanta
