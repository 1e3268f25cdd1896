// Each finishing step on a buffer the size of a loop: soul, beat 1, 48 kHz.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "compose/random.hpp"
#include "compose/score.hpp"
#include "finish/finish.hpp"
#include "finish/reverb.hpp"
#include "finish/stem_filter.hpp"
#include "korva/numeric.hpp"
#include "render/render.hpp"

namespace {

// Times the finishing steps one at a time and then finish_stems as a whole, on seeded noise
// instead of a rendered loop. Steps that rewrite one whole stem go through on_fresh_copy, which
// refills a work buffer from the shared source() outside the timed part, so an in-place step never
// meets its own output. The reverb, the edge fades, the four-stem filters and finish_stems set up
// their own data. Buffers hold two floats a frame, while throughput is counted in frames. The
// length is 24 bars of four beats at 89 a minute: 96 x 60 / 89 x 48000 = 3106516.9, rounded up.
constexpr uint64_t FRAMES = 3106517;
constexpr float RATE = 48000.0f;

std::vector<float> noise(uint64_t samples, uint32_t seed, float level) {
    korva::Random r{seed};
    std::vector<float> v(samples);
    // Moves a unit draw to the range around zero: with level 0.3, a draw of 0.75 becomes (0.75 -
    // 0.5) x 2 x 0.3 = 0.15.
    for (float& x : v) x = (r.next_unit() - 0.5f) * 2.0f * level;
    return v;
}

const std::vector<float>& source() {
    // Filled on the first call and then shared by the benchmarks, so it must stay unchanged; they
    // copy it before a step writes.
    static const std::vector<float> v = noise(2 * FRAMES, 1, 0.3f);
    return v;
}

const korva::Bank& empty_bank() {
    // Static, so a context that keeps a reference to the bank stays valid for the whole run.
    static const korva::Bank bank(std::vector<float>{}, {});
    return bank;
}

// Runs `step` on a fresh copy of the loop-sized noise each iteration; the
// copy is not timed.
template <typename Step>
void on_fresh_copy(benchmark::State& state, Step step) {
    std::vector<float> work(source().size());
    for (auto _ : state) {
        state.PauseTiming();
        // The vector already has the source's size, so this copies into the same memory and the
        // step does not start on a new allocation.
        work = source();
        state.ResumeTiming();
        step(work);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * FRAMES));
}

void BM_Reverb(benchmark::State& state) {
    const std::vector<float> send = noise(2 * FRAMES, 2, 0.05f);
    std::vector<float> music(2 * FRAMES);
    for (auto _ : state) {
        korva::reverb(send, music, RATE, 1.5f, 0.4f);
        benchmark::DoNotOptimize(music.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * FRAMES));
}

void BM_StemFilterBand(benchmark::State& state) {
    on_fresh_copy(state, [](std::vector<float>& v) { korva::stem_filter(v.data(), v.size(), RATE, 28.0f, 12000.0f); });
}

void BM_StemFilterHighPass(benchmark::State& state) {
    // The upper edge of 1e9 lies far above half the rate, 24000 Hz. The rest matches the band
    // case, so the two times differ by that edge alone.
    on_fresh_copy(state, [](std::vector<float>& v) { korva::stem_filter(v.data(), v.size(), RATE, 28.0f, 1e9f); });
}

// All four stems' filters (bands as in the soul style), in one pass as the
// processor allows and as the two pairs of a processor without AVX2.
template <auto Four>
void four_stems(benchmark::State& state) {
    std::array<std::vector<float>, 4> work;
    const std::array<korva::StemBand, 4> bands = {
        {{28.0f, 1e9f}, {26.0f, 5000.0f}, {90.0f, 12000.0f}, {170.0f, 14000.0f}}};
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& w : work) w = source();
        state.ResumeTiming();
        // Four is a template argument, so the function is fixed at compile time. One length stands
        // for all four buffers, which holds because each is a copy of source(); the bands go by
        // the same index as the buffers.
        Four({work[0].data(), work[1].data(), work[2].data(), work[3].data()}, work[0].size(), RATE, bands);
        benchmark::DoNotOptimize(work[0].data());
        benchmark::ClobberMemory();
    }
    // A frame counts once although four stems are filtered, so compare this rate with four runs of
    // the single filter.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * FRAMES));
}

void BM_StemFilterFour(benchmark::State& state) { four_stems<korva::stem_filter_four>(state); }
void BM_StemFilterFourInPairs(benchmark::State& state) { four_stems<korva::testing::stem_filter_four_in_pairs>(state); }

void BM_SoftClip(benchmark::State& state) {
    on_fresh_copy(state, [](std::vector<float>& v) { korva::soft_clip(v, 2.0f); });
}

void BM_Level(benchmark::State& state) {
    on_fresh_copy(state, [](std::vector<float>& v) { korva::level_to_target(v, -16.5f); });
}

void BM_Duck(benchmark::State& state) {
    // A kick on every beat's first and third sixteenth: about 190 ramps.
    std::vector<uint64_t> kicks;
    // A beat is about 32360 frames (0.674 s x 48000), so kicks fall 16180 apart and 192 of them
    // fit, the last at 3090380.
    for (uint64_t k = 0; k < FRAMES; k += 32360 / 2) kicks.push_back(k);
    on_fresh_copy(state, [&](std::vector<float>& v) {
        // The curve is built inside the step, so its cost is timed with its use. 0.14 s is 6720
        // frames, less than the 16180 between kicks.
        const std::vector<float> curve = korva::duck_curve(kicks, FRAMES, korva::sat_u64(0.14f * RATE), 0.3f);
        korva::apply_duck(v, curve);
    });
}

void BM_Width(benchmark::State& state) {
    on_fresh_copy(state, [](std::vector<float>& v) { korva::set_width(v, 1.15f); });
}

void BM_EdgeFades(benchmark::State& state) {
    // Touches only 2 x 192 frames, far less than a copy of the loop: run it
    // over the same buffer every time.
    std::vector<float> work = source();
    for (auto _ : state) {
        korva::fade_edges(work, 192);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
}

void BM_FinishStems(benchmark::State& state) {
    const korva::Score score = korva::compose(empty_bank(), 0, 1, std::nullopt, RATE, std::nullopt);
    const uint64_t frames = score.frames;
    korva::Rendered base;
    for (size_t s = 0; s < korva::STEM_COUNT; ++s) base.stems[s] = noise(2 * frames, 10 + uint32_t(s), 0.3f);
    base.send = noise(2 * frames, 20, 0.05f);
    std::vector<uint64_t> kicks;
    for (uint64_t k = 0; k < frames; k += 16180) kicks.push_back(k);
    for (auto _ : state) {
        state.PauseTiming();
        korva::Rendered work = base;
        state.ResumeTiming();
        korva::finish(work.stems, work.send, kicks, *score.style,
                      {.frames = frames, .sample_rate = RATE, .edge_fade = score.delay});
        benchmark::DoNotOptimize(work.stems[0].data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
}

// Real time makes the wall clock decide the results, so work handed to other threads would still
// be counted.
BENCHMARK(BM_Reverb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StemFilterBand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StemFilterHighPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StemFilterFour)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StemFilterFourInPairs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoftClip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Level)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Duck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Width)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EdgeFades)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FinishStems)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
