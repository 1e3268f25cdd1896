// The view an editor reads: a whole value under a busy writer, the render's
// progress and the playing loop as the engine and worker publish them, and
// the facts made with a loop.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine.hpp"
#include "generation.hpp"
#include "korva/bank.hpp"
#include "korva/generator.hpp"
#include "playing_view.hpp"
#include "support.hpp"

namespace kp = korva::plugin;

namespace {

constexpr auto IDLE = std::chrono::seconds(60);

struct Wide {
    uint64_t a = 0, b = 0, c = 0, d = 0, e = 0;
};

}  // namespace

// A reader never sees half of one write and half of another.
TEST(PlayingView, ReadersSeeWholeValues) {
    kp::Published<Wide> cell;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint64_t i = 1; i < 200000; ++i) cell.store({i, i, i, i, i});
        done = true;
    });
    uint64_t last = 0;
    while (!done) {
        const Wide w = cell.load();
        ASSERT_TRUE(w.a == w.b && w.b == w.c && w.c == w.d && w.d == w.e) << w.a << " " << w.e;
        ASSERT_GE(w.a, last);
        last = w.a;
    }
    writer.join();
    EXPECT_EQ(cell.load().e, 199999u);
}

// From the first request to a loop playing, and a request that makes nothing.
TEST(PlayingView, FollowsRequestsRendersAndPlayback) {
    kp::test::Recorder recorder;
    kp::GenerationWorker worker(recorder.renderer(true, 1000));
    worker.start();
    auto params = std::make_shared<kp::BeatParams>();
    kp::PlaybackEngine engine(params, worker);
    const kp::PlayingView& view = engine.playing_view();
    EXPECT_EQ(view.now().status, kp::RenderStatus::idle);

    engine.initialize(48000.0f);
    kp::test::Outputs out(256);
    kp::ProcessBlock block = out.block();
    block.transport = {true, std::nullopt, 300};
    recorder.hold();
    engine.process(block);
    recorder.wait_started();
    kp::PlayingNow now = view.now();
    EXPECT_EQ(now.requested, 1u);
    EXPECT_EQ(now.status, kp::RenderStatus::rendering);
    EXPECT_EQ(now.loop.ticket, 0u);
    EXPECT_FALSE(now.sounding);

    recorder.release();
    ASSERT_TRUE(worker.wait_idle(IDLE));
    EXPECT_EQ(view.now().status, kp::RenderStatus::ready);
    engine.process(block);
    now = view.now();
    EXPECT_EQ(now.loop.ticket, 1u);
    EXPECT_EQ(now.loop.key, engine.last_request());
    EXPECT_EQ(now.frames, 1000u);
    EXPECT_EQ(now.position, 556u);  // host position 300, then the block's 256 frames
    EXPECT_TRUE(now.sounding);
    EXPECT_EQ(view.facts(1), nullptr);  // the stand-in renderer makes no facts

    // Transport stopped, nothing held: the fade runs out within the block.
    block.transport = {};
    engine.process(block);
    EXPECT_FALSE(view.now().sounding);
    worker.stop();
}

TEST(PlayingView, RendersThatMakeNothingFail) {
    kp::test::Recorder recorder;
    kp::GenerationWorker worker(recorder.renderer(false));
    worker.start();
    kp::PlaybackEngine engine(std::make_shared<kp::BeatParams>(), worker);
    engine.initialize(48000.0f);
    kp::test::Outputs out(64);
    engine.process(out.block());
    ASSERT_TRUE(worker.wait_idle(IDLE));
    const kp::PlayingNow now = engine.playing_view().now();
    EXPECT_EQ(now.status, kp::RenderStatus::failed);
    EXPECT_EQ(now.failure, kp::RenderFailure::no_loop);
    worker.stop();
}

// A real loop's facts: the generator's texts and bars, and an outline whose
// columns are the stems' peaks over each sixteenth of a bar.
TEST(PlayingView, FactsComeWithTheLoop) {
    kp::GenerationWorker worker;
    worker.start();
    kp::PlaybackEngine engine(std::make_shared<kp::BeatParams>(), worker);
    engine.params().at(kp::ParamIndex::style).set_plain(3.0f);
    engine.params().at(kp::ParamIndex::beat).set_plain(17.0f);
    engine.initialize(8000.0f);
    kp::test::Outputs out(64);
    engine.process(out.block());
    ASSERT_TRUE(worker.wait_idle(IDLE));
    engine.process(out.block());
    const kp::PreparedLoop* loop = engine.current_loop();
    ASSERT_NE(loop, nullptr);
    const auto facts = engine.playing_view().facts(engine.playing_view().now().loop.ticket);
    ASSERT_NE(facts, nullptr);

    const korva::RenderedLoop made =
        korva::make(korva::builtin_bank(), 3, 17, std::nullopt, 8000.0f, korva::Finish::yes);
    EXPECT_EQ(facts->key_text, made.key_text);
    EXPECT_EQ(facts->chord_text, made.chord_text);
    EXPECT_EQ(facts->tempo, made.tempo);
    EXPECT_EQ(facts->frames, loop->frames);
    EXPECT_EQ(facts->sample_rate, 8000.0f);
    for (size_t b = 0; b < korva::BARS; ++b) {
        EXPECT_EQ(facts->bars[b].section, korva::section_of(b)) << b;
        EXPECT_EQ(facts->bars[b].start, made.outline[b].start) << b;
        EXPECT_FALSE(facts->bars[b].chord.empty()) << b;
    }
    EXPECT_EQ(facts->bars[0].start, 0u);
    for (size_t k = 0; k < korva::STEM_COUNT; ++k) {
        const std::vector<float>& stem = loop->stems[k];
        const size_t checked[] = {0, 7, 100, kp::OUTLINE_COLUMNS - 1};
        for (size_t col : checked) {
            const size_t b = col / kp::COLUMNS_PER_BAR, c = col % kp::COLUMNS_PER_BAR;
            const uint64_t from = facts->bars[b].start;
            const uint64_t to = b + 1 < korva::BARS ? facts->bars[b + 1].start : loop->frames;
            float peak = 0.0f;
            for (uint64_t f = from + (to - from) * c / 16; f < from + (to - from) * (c + 1) / 16; ++f)
                peak = std::max({peak, std::fabs(stem[2 * f]), std::fabs(stem[2 * f + 1])});
            EXPECT_EQ(facts->outline[k][col], peak) << "stem " << k << " column " << col;
        }
    }
    worker.stop();
}

// Tracing only reads: the stems keep every bit.
TEST(PlayingView, TracingLeavesTheStemsAlone) {
    auto loop = kp::test::make_loop({}, 4800);
    const auto before = loop->stems;
    kp::LoopFacts facts;
    facts.frames = 4800;
    for (size_t b = 0; b < korva::BARS; ++b) facts.bars[b].start = 200 * b;
    kp::trace_outline(facts, loop->stems);
    for (size_t k = 0; k < korva::STEM_COUNT; ++k)
        EXPECT_EQ(std::memcmp(before[k].data(), loop->stems[k].data(), before[k].size() * sizeof(float)), 0);
    // Stem k at frame p is ±(k + 1 + p / 4096): a column's peak is at its last frame.
    EXPECT_EQ(facts.outline[0][0], 1.0f + 11.0f / 4096.0f);  // frames 0..12 of bar 0
    EXPECT_EQ(facts.outline[3][kp::OUTLINE_COLUMNS - 1], 4.0f + 4799.0f / 4096.0f);
}
