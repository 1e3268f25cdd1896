#include <benchmark/benchmark.h>

#include "korva/bank.hpp"
#include "korva/pack.hpp"

// Decoding the built-in stream alone, and building the whole bank from it
// (the first generation request pays this once).
static void BM_UnpackBuiltin(benchmark::State& state) {
    const auto stream = korva::builtin_pack();
    for (auto _ : state) {
        auto samples = korva::pack::unpack(stream);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_UnpackBuiltin)->Unit(benchmark::kMillisecond);

static void BM_BuildBuiltinBank(benchmark::State& state) {
    for (auto _ : state) {
        const korva::Bank bank = korva::Bank::from_packed(korva::builtin_pack(), korva::builtin_index());
        benchmark::DoNotOptimize(bank.samples.data());
    }
}
BENCHMARK(BM_BuildBuiltinBank)->Unit(benchmark::kMillisecond);
