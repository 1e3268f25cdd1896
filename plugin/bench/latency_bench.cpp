// User-facing latency of a settings change: from the block in which the new
// "Sound"/"Beat number" is applied to the first block that plays the new loop,
// at 48000 Hz with 512-sample blocks delivered at the pace of a real host
// (one block every 10.7 ms, transport playing). The generation runs on the
// process-wide worker, with the built-in bank and the real generator.
//
//   Latency/first_loop      a fresh process: includes building the bank
//   Latency/single/<style>  one change after a quiet quarter second
//   Latency/burst/<style>   the change follows twenty earlier ones, each
//                           posted as a request and still queued
//   Generation/<style>      the job alone (make, scaling), for comparison
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine.hpp"
#include "korva/styles.hpp"

namespace kp = korva::plugin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr float RATE = 48000.0f;
constexpr size_t BLOCK = 512;
const auto BLOCK_TIME = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * BLOCK / RATE));

struct Host {
    Host() : params(std::make_shared<kp::BeatParams>()), plugin(params), left(BLOCK), right(BLOCK) {
        plugin.initialize(RATE);
        plugin.reset();
        for (auto& ch : stems) ch.assign(BLOCK, 0.0f);
        channels = {left.data(), right.data()};
        for (size_t k = 0; k < 4; ++k) {
            stem_channels[k] = {stems[2 * k].data(), stems[2 * k + 1].data()};
            aux[k] = kp::OutputBus{stem_channels[k].data(), 2};
        }
    }

    void block() {
        kp::ProcessBlock b;
        b.samples = BLOCK;
        b.main = kp::OutputBus{channels.data(), 2};
        b.aux = aux;
        b.transport = kp::Transport{true, std::nullopt, position};
        plugin.process(b);
        position += static_cast<int64_t>(BLOCK);
    }

    bool playing(uint64_t style, uint32_t beat) const {
        const kp::PreparedLoop* loop = plugin.current_loop();
        return loop && loop->key.style == style && loop->key.beat == beat;
    }

    // Blocks at host pace until the loop for (style, beat) plays; seconds from now.
    double until_playing(uint64_t style, uint32_t beat) {
        const auto start = Clock::now();
        auto next = start;
        for (;;) {
            block();
            if (playing(style, beat)) break;
            next += BLOCK_TIME;
            std::this_thread::sleep_until(next);
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // A loop plays and the bank is built, so the figures show generation only.
    void warm() {
        if (plugin.current_loop()) return;
        change(0, next_beat);
        until_playing(0, next_beat++);
    }

    void change(uint64_t style, uint32_t beat) {
        params->at(kp::ParamIndex::style).set_plain(static_cast<float>(style));
        params->at(kp::ParamIndex::beat).set_plain(static_cast<float>(beat));
    }

    std::shared_ptr<kp::BeatParams> params;
    kp::PlaybackEngine plugin;
    std::vector<float> left, right;
    std::array<std::vector<float>, 8> stems;
    std::array<float*, 2> channels{};
    std::array<std::array<float*, 2>, 4> stem_channels{};
    std::array<kp::OutputBus, 4> aux{};
    int64_t position = 0;
    uint32_t next_beat = 100;
};

Host& host() {
    static Host h;
    return h;
}

void first_loop(benchmark::State& state) {
    for (auto _ : state) {
        Host& h = host();
        h.change(0, h.next_beat);
        state.SetIterationTime(h.until_playing(0, h.next_beat++));
    }
}

void single_change(benchmark::State& state) {
    const auto style = static_cast<uint64_t>(state.range(0));
    Host& h = host();
    h.warm();
    for (auto _ : state) {
        // A quiet quarter second first, so the change is requested at once.
        for (int i = 0; i < 24; ++i) h.block();
        const uint32_t beat = h.next_beat++;
        h.change(style, beat);
        state.SetIterationTime(h.until_playing(style, beat));
    }
}

void burst_change(benchmark::State& state) {
    const auto style = static_cast<uint64_t>(state.range(0));
    Host& h = host();
    h.warm();
    for (auto _ : state) {
        for (int i = 0; i < 24; ++i) h.block();
        // Twenty changes, each a quarter second of audio apart, so that every
        // one goes out as a request; delivered faster than real time so that
        // they are all still queued when the final change comes.
        for (int j = 0; j < 20; ++j) {
            h.change(style, h.next_beat++);
            for (int i = 0; i < 24; ++i) h.block();
        }
        const uint32_t beat = h.next_beat++;
        h.change(style, beat);
        state.SetIterationTime(h.until_playing(style, beat));
        kp::generation_worker().wait_idle(std::chrono::seconds(60));
    }
}

void generation(benchmark::State& state) {
    const auto style = static_cast<uint64_t>(state.range(0));
    uint32_t beat = 500;
    for (auto _ : state) {
        auto loop = kp::prepare_loop(kp::LoopKey{style, beat++, 0.0f, RATE});
        benchmark::DoNotOptimize(loop.get());
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("Latency/first_loop", first_loop)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (size_t s = 0; s < korva::STYLE_COUNT; ++s) {
        const std::string name(korva::STYLES[s].text_id);
        benchmark::RegisterBenchmark(("Latency/single/" + name).c_str(), single_change)
            ->Arg(static_cast<int64_t>(s))
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Latency/burst/" + name).c_str(), burst_change)
            ->Arg(static_cast<int64_t>(s))
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Generation/" + name).c_str(), generation)
            ->Arg(static_cast<int64_t>(s))
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kp::stop_generation_worker();
    return 0;
}
