// Placement of recorded sounds: a bar's worth of low-passed choir notes and
// of unfiltered hits at 48 kHz, with the built-in bank.
#include <benchmark/benchmark.h>

#include "compose/placing.hpp"
#include "korva/bank.hpp"
#include "render/render.hpp"

namespace {

constexpr float RATE = 48000.0f;
constexpr uint64_t FRAMES = 3 * 48000;

// Twelve "ooh" notes of 1.3 s, a strummed chord struck twice: the choir of
// one bar, queued and then added, as make does.
void BM_Choir(benchmark::State& state) {
    const korva::Bank& bank = korva::builtin_bank();
    korva::Rendered out = korva::render({}, bank, FRAMES);
    for (auto _ : state) {
        korva::Composer ctx(bank, FRAMES, RATE, 0.674f, 0.5f, 1);
        for (int k = 0; k < 3; ++k)
            for (int layer = 0; layer < 2; ++layer)
                for (uint64_t strike : {uint64_t{0}, uint64_t{64000}})
                    korva::place_at_note(ctx, korva::VOICE, "ooh", 64.0f + 3.0f * k + 0.06f * layer, strike + 130 * k,
                                         {.seconds = 1.3f, .gain = 0.2f, .pan = 0.5f, .send = 0.3f, .cutoff = 7000.0f});
        korva::render_into(out, ctx.queue, bank, FRAMES);
        benchmark::DoNotOptimize(out.stems[korva::VOICE].data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 12 * 62400);
}

void BM_Hits(benchmark::State& state) {
    const korva::Bank& bank = korva::builtin_bank();
    korva::Rendered out = korva::render({}, bank, FRAMES);
    for (auto _ : state) {
        korva::Composer ctx(bank, FRAMES, RATE, 0.674f, 0.5f, 1);
        for (uint64_t i = 0; i < 16; ++i)
            korva::place_nth(ctx, korva::DRUMS, "hat", 0, 0.0f, i * 8000,
                             {.seconds = 0.4f, .gain = 0.3f, .pan = 0.15f, .send = 0.02f, .cutoff = 15000.0f});
        korva::render_into(out, ctx.queue, bank, FRAMES);
        benchmark::DoNotOptimize(out.stems[korva::DRUMS].data());
    }
}

BENCHMARK(BM_Choir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hits)->Unit(benchmark::kMillisecond);

}  // namespace
