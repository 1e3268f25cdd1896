// The audio thread's work per block: one 512-sample block at 48000 Hz, the
// transport playing, a loop of noise to the main output and the four stem
// outputs. `ramping`: every gain moves each block, so the smoothers never
// settle and the stems pass through quiet products on their way.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine.hpp"
#include "generation.hpp"

namespace kp = korva::plugin;

namespace {

constexpr float RATE = 48000.0f;
constexpr size_t BLOCK = 512;
constexpr uint64_t FRAMES = 1 << 18;

std::unique_ptr<kp::PreparedLoop> noise_loop(const kp::LoopKey& key, const kp::StopCheck&) {
    auto loop = std::make_unique<kp::PreparedLoop>();
    loop->key = key;
    loop->frames = FRAMES;
    uint32_t x = 12345;
    for (auto& stem : loop->stems) {
        stem.resize(2 * FRAMES);
        for (float& v : stem) {
            x = x * 1664525u + 1013904223u;
            v = static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
        }
    }
    return loop;
}

void BM_ProcessBlock(benchmark::State& state) {
    const bool ramping = state.range(0) != 0;
    auto params = std::make_shared<kp::BeatParams>();
    kp::GenerationWorker worker(noise_loop);
    worker.start();
    kp::PlaybackEngine plugin(params, worker);
    plugin.initialize(RATE);
    plugin.reset();
    std::array<std::vector<float>, 10> data;
    for (auto& ch : data) ch.assign(BLOCK, 0.0f);
    std::array<std::array<float*, 2>, 5> pointers;
    std::array<kp::OutputBus, 5> buses;
    for (size_t b = 0; b < 5; ++b) {
        pointers[b] = {data[2 * b].data(), data[2 * b + 1].data()};
        buses[b] = kp::OutputBus{pointers[b].data(), 2};
    }
    kp::ProcessBlock block;
    block.samples = BLOCK;
    block.main = buses[0];
    block.aux = std::span<const kp::OutputBus>(buses.data() + 1, 4);
    int64_t position = 0;
    auto process = [&] {
        block.transport = kp::Transport{true, std::nullopt, position};
        plugin.process(block);
        position += BLOCK;
    };
    while (plugin.current_loop() == nullptr) {
        process();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto gains = params->gains();
    bool low = false;
    for (auto _ : state) {
        if (ramping) {
            low = !low;
            for (kp::Param* g : gains) g->set_plain(low ? 0.0f : 1.0f);
        }
        process();
        benchmark::DoNotOptimize(data[0].data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * BLOCK));
    worker.stop();
}

BENCHMARK(BM_ProcessBlock)->Arg(0)->Arg(1)->ArgName("ramping");

}  // namespace
