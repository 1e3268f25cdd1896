// The editor's drawing: a whole window, a playhead step, and a timer tick
// with nothing moving.
#include <benchmark/benchmark.h>

#include "demo_context.hpp"
#include "editor_ui.hpp"
#include "fake_context.hpp"

namespace korva::plugin::editor::testing {
namespace {

struct Bench {
    FakeHost host;
    Favourites favourites{std::filesystem::path()};
    std::unique_ptr<EditorUi> ui;
    std::vector<Rect> dirty;

    explicit Bench(double scale) {
        host.set_style(1);
        host.set_beat(2024);
        host.playing.facts = demo_facts(1, 2024);
        host.playing.style = 1;
        host.playing.beat = 2024;
        host.playing.render = RenderStatus::ready;
        host.playing.sounding = true;
        for (uint32_t i = 0; i < 12; ++i) favourites.toggle({static_cast<uint32_t>(i % STYLE_COUNT), 100 + i});
        ui = std::make_unique<EditorUi>(host.context(&favourites));
        ui->resize(static_cast<int>(EditorUi::default_width * scale),
                   static_cast<int>(EditorUi::default_height * scale), scale);
        ui->tick();
        ui->paint(dirty);
    }
};

void BM_FullRedraw(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    Bench b(scale);
    for (auto _ : state) {
        b.ui->resize(b.ui->width(), b.ui->height(), scale);
        b.ui->paint(b.dirty);
        benchmark::DoNotOptimize(b.ui->pixels());
    }
}
BENCHMARK(BM_FullRedraw)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A timer tick while the loop plays: the playhead moves a pixel or so.
void BM_PlayheadStep(benchmark::State& state) {
    Bench b(1.0);
    double position = 0.0;
    int64_t pixels = 0, frames = 0;
    for (auto _ : state) {
        position += 1.0 / 1500.0;
        if (position >= 1.0) position = 0.0;
        b.host.playing.position = position;
        b.ui->tick();
        b.ui->paint(b.dirty);
        for (const Rect& r : b.dirty) pixels += int64_t{r.w} * r.h;
        ++frames;
    }
    state.counters["pixels_per_step"] = static_cast<double>(pixels) / static_cast<double>(frames);
    state.counters["window_pixels"] = static_cast<double>(b.ui->width()) * b.ui->height();
}
BENCHMARK(BM_PlayheadStep)->Unit(benchmark::kMicrosecond);

// A timer tick with nothing moving: polling and comparing, no drawing.
void BM_IdleTick(benchmark::State& state) {
    Bench b(1.0);
    b.host.playing.sounding = false;
    b.ui->tick();
    b.ui->paint(b.dirty);
    for (auto _ : state) {
        b.ui->tick();
        benchmark::DoNotOptimize(b.ui->paint(b.dirty));
    }
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korva::plugin::editor::testing

namespace korva::plugin::editor::testing {
namespace {

// Opening: the editor made and its first picture drawn, glyphs and all.
void BM_OpenAndFirstPaint(benchmark::State& state) {
    FakeHost host;
    host.playing.facts = demo_facts(0, 1);
    Favourites favourites{std::filesystem::path()};
    std::vector<Rect> dirty;
    for (auto _ : state) {
        EditorUi ui(host.context(&favourites));
        ui.tick();
        ui.paint(dirty);
        benchmark::DoNotOptimize(ui.pixels());
    }
}
BENCHMARK(BM_OpenAndFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korva::plugin::editor::testing
