// A render's "stop here": told to stop at any of its checks it returns no
// loop (and reads nothing its skipped pieces would have written); never told,
// it makes the same bits as a render without the check.
#include <gtest/gtest.h>

#include <algorithm>

#include "compose/loop_plan.hpp"
#include "compose/score.hpp"
#include "finish/finish.hpp"
#include "korva/bank.hpp"
#include "korva/generator.hpp"

namespace korva {
namespace {

// A runner whose stop says true from its `after`-th question on, counting them.
struct CountingStop {
    size_t after = SIZE_MAX;
    size_t asked = 0;
    PieceRunner runner(size_t width) {
        return {.width = width, .run = run_in_order, .stop = [this] { return asked++ >= after; }};
    }
};

RenderedLoop render(const PieceRunner& run) {
    return make(builtin_bank(), 3, 17, std::nullopt, 8000.0f, Finish::yes, Notes::yes, run);
}

TEST(RenderStop, StoppedAnywhereGivesNoLoopNeverStoppedTheSameLoop) {
    for (const size_t width : {1, 4}) {
        SCOPED_TRACE(width);
        const RenderedLoop plain = render(PieceRunner{.width = width});
        CountingStop never;
        const RenderedLoop asked = render(never.runner(width));
        ASSERT_GT(never.asked, 30u);  // between bars and stages, and before every piece
        EXPECT_EQ(asked.frames, plain.frames);
        EXPECT_EQ(asked.stems, plain.stems);
        EXPECT_EQ(asked.notes.size(), plain.notes.size());

        const size_t total = never.asked;
        for (const size_t after : {size_t{0}, size_t{1}, size_t{5}, size_t{20}, total / 2, total - 1}) {
            SCOPED_TRACE(after);
            CountingStop stop{after};
            const RenderedLoop cut = render(stop.runner(width));
            EXPECT_EQ(cut.frames, 0u);
            EXPECT_TRUE(std::all_of(cut.stems.begin(), cut.stems.end(), [](const auto& s) { return s.empty(); }));
        }
    }
}

// The finishing asks between stretches of its reverb, on one thread (where
// the whole loop goes through in one pass) and on more: told to stop once the
// return has reached Music, it leaves the rest of Music as it was.
TEST(RenderStop, TheFinishingStopsBetweenStretchesOfTheReverb) {
    const Score score = compose(builtin_bank(), 3, 17, std::nullopt, 8000.0f, std::nullopt);
    ASSERT_GT(score.frames, 300000u);  // several of the reverb's stretches
    for (const size_t width : {1, 4}) {
        SCOPED_TRACE(width);
        Stems stems;
        for (auto& stem : stems) stem.assign(2 * score.frames, 0.0f);
        std::vector<float> send(2 * score.frames);
        uint32_t r = 1;
        for (float& x : send) x = static_cast<float>((r = r * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
        const std::vector<float>& music = stems[MUSIC];
        const PieceRunner run{.width = width, .stop = [&] { return music[2 * 2000] != 0.0f; }};
        finish(stems, send, {}, *score.style,
               {.frames = score.frames, .sample_rate = score.sample_rate, .edge_fade = score.delay}, run);
        EXPECT_NE(music[2 * 2000], 0.0f);
        EXPECT_TRUE(std::all_of(music.end() - 2 * score.frames / 2, music.end(), [](float x) { return x == 0.0f; }));
    }
}

}  // namespace
}  // namespace korva
