// The saw voice at 48 kHz: a held pad chord of a given number of notes, as
// the cold style plays them (one shape, one start), queued and then added as
// make does, on one thread.
#include <benchmark/benchmark.h>

#include "compose/synth_notes.hpp"
#include "korva/bank.hpp"
#include "render/render.hpp"

namespace {

constexpr float RATE = 48000.0f;
constexpr float SECONDS = 2.5f;
constexpr uint64_t FRAMES = 3 * 48000;

void BM_SawChord(benchmark::State& state) {
    const korva::Bank& bank = korva::builtin_bank();
    korva::Rendered out = korva::render({}, bank, FRAMES);
    const int notes = static_cast<int>(state.range(0));
    for (auto _ : state) {
        korva::Composer ctx(bank, FRAMES, RATE, 0.674f, 0.5f, 1);
        for (int k = 0; k < notes; ++k)
            korva::saw_voice(
                ctx, korva::MUSIC, 57.0f + 4.0f * static_cast<float>(k), 0,
                {.seconds = SECONDS, .level = 0.11f, .cutoff = 600.0f, .sweep = 0.3f, .width = 1.0f, .send = 0.4f});
        korva::render_into(out, ctx.queue, bank, FRAMES);
        benchmark::DoNotOptimize(out.stems[korva::MUSIC].data());
    }
    // Note frames per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * notes * static_cast<int64_t>(SECONDS * RATE));
}

// Short bright stabs of three notes, as the stadium style plays them: the
// cutoff still falling and the envelope's ends in most chunks.
void BM_SawStabs(benchmark::State& state) {
    const korva::Bank& bank = korva::builtin_bank();
    korva::Rendered out = korva::render({}, bank, FRAMES);
    constexpr int STABS = 8;
    for (auto _ : state) {
        korva::Composer ctx(bank, FRAMES, RATE, 0.674f, 0.5f, 1);
        for (int s = 0; s < STABS; ++s)
            for (int k = 0; k < 3; ++k)
                korva::saw_voice(
                    ctx, korva::MUSIC, 60.0f + 4.0f * static_cast<float>(k), static_cast<uint64_t>(s) * 16800,
                    {.seconds = 0.3f, .level = 0.34f, .cutoff = 1500.0f, .sweep = 2.4f, .width = 0.9f, .send = 0.18f});
        korva::render_into(out, ctx.queue, bank, FRAMES);
        benchmark::DoNotOptimize(out.stems[korva::MUSIC].data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * STABS * 3 * static_cast<int64_t>(0.3f * RATE));
}

BENCHMARK(BM_SawStabs)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SawChord)->ArgName("notes")->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
