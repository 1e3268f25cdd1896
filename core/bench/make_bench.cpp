// make for every style at the two common rates, with the built-in bank.
#include <benchmark/benchmark.h>

#include "compose/loop_plan.hpp"
#include "korva/bank.hpp"
#include "korva/generator.hpp"
#include "korva/styles.hpp"

namespace {

constexpr int64_t LAST_STYLE = static_cast<int64_t>(korva::STYLE_COUNT) - 1;

// Times whole make calls for beat 1, first over styles and rates, then with the notes recorded.
// The bank is fetched ahead of the timed loop, so building it is not counted. The frame or note
// count of the last loop is reported beside the time.
void BM_Make(benchmark::State& state) {
    const korva::Bank& bank = korva::builtin_bank();
    const uint64_t style = static_cast<uint64_t>(state.range(0));
    const float rate = static_cast<float>(state.range(1));
    uint64_t frames = 0;
    for (auto _ : state) {
        korva::RenderedLoop loop = korva::make(bank, style, 1, std::nullopt, rate);
        frames = loop.frames;
        benchmark::DoNotOptimize(loop.stems[0].data());
    }
    state.SetLabel(std::string(korva::STYLES[style].text_id));
    state.counters["frames"] = static_cast<double>(frames);
}

BENCHMARK(BM_Make)
    ->ArgsProduct({benchmark::CreateDenseRange(0, LAST_STYLE, 1), {44100, 48000}})
    ->ArgNames({"style", "rate"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same in the buffers of the loop before, as the plug-in renders a change
// of loop: no fresh pages for the stems.
void BM_MakeInRoom(benchmark::State& state) {
    const korva::Bank& bank = korva::builtin_bank();
    const uint64_t style = static_cast<uint64_t>(state.range(0));
    korva::Stems room;
    for (auto _ : state) {
        korva::RenderedLoop loop = korva::make(bank, style, 1, std::nullopt, 48000.0f, std::nullopt,
                                               korva::Finish::yes, korva::Notes::no, {}, &room);
        benchmark::DoNotOptimize(loop.stems[0].data());
        room = std::move(loop.stems);
    }
    state.SetLabel(std::string(korva::STYLES[style].text_id));
}

BENCHMARK(BM_MakeInRoom)->DenseRange(0, LAST_STYLE)->ArgName("style")->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the loop's notes recorded: the cost of the record.
void BM_MakeWithNotes(benchmark::State& state) {
    const korva::Bank& bank = korva::builtin_bank();
    const uint64_t style = static_cast<uint64_t>(state.range(0));
    size_t notes = 0;
    for (auto _ : state) {
        korva::RenderedLoop loop =
            korva::make(bank, style, 1, std::nullopt, 48000.0f, korva::Finish::yes, korva::Notes::yes);
        notes = loop.notes.size();
        benchmark::DoNotOptimize(loop.stems[0].data());
    }
    state.SetLabel(std::string(korva::STYLES[style].text_id));
    state.counters["notes"] = static_cast<double>(notes);
}

BENCHMARK(BM_MakeWithNotes)->DenseRange(0, LAST_STYLE)->ArgName("style")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
