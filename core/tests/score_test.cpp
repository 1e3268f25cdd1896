#include <gtest/gtest.h>

#include <cstring>
#include <variant>
#include <vector>

#include "compose/score.hpp"
#include "korva/bank.hpp"
#include "korva/generator.hpp"
#include "render/render.hpp"

using namespace korva;

namespace {

// The built-in bank's index over other samples: what compose may read of a
// bank, with none of its sound.
const Bank& same_index_other_samples() {
    static const Bank bank = [] {
        const Bank& builtin = builtin_bank();
        std::vector<float> samples(builtin.samples.size());
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 7) - 3.0f;
        return Bank(std::move(samples), builtin.sounds);
    }();
    return bank;
}

// Field by field.
bool same_sound(const QueuedSound& a, const QueuedSound& b) {
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b);
            if constexpr (std::is_same_v<T, QueuedPlacement>)
                return x.offset == y.offset && x.length == y.length && x.start == y.start && x.limit == y.limit &&
                       x.planned == y.planned && x.step == y.step && x.fade == y.fade && x.left == y.left &&
                       x.right == y.right && x.send == y.send && x.a == y.a && x.lowpass == y.lowpass &&
                       x.stem == y.stem;
            else if constexpr (std::is_same_v<T, QueuedSawNote>)
                return x.start == y.start && x.count == y.count && x.n == y.n && x.phase == y.phase && x.inc == y.inc &&
                       x.level == y.level && x.cutoff == y.cutoff && x.sweep == y.sweep && x.width == y.width &&
                       x.send == y.send && x.sample_rate == y.sample_rate && x.stem == y.stem;
            else
                return x.start == y.start && x.count == y.count && x.n == y.n && x.f0 == y.f0 &&
                       x.seconds == y.seconds && x.level == y.level && x.drive == y.drive &&
                       x.sample_rate == y.sample_rate;
        },
        a);
}

}  // namespace

// A score reads the bank's names, pitches and stretches, never its samples:
// over other samples it is the same score, sound for sound. Each sound names
// a stem and a first frame inside the loop.
TEST(Score, ComposedFromTheBanksIndexAlone) {
    for (uint64_t style = 0; style < STYLE_COUNT; ++style) {
        SCOPED_TRACE(style);
        const Score a = compose(builtin_bank(), style, 9, std::nullopt, 8000.0f, std::nullopt, Notes::yes);
        const Score b = compose(same_index_other_samples(), style, 9, std::nullopt, 8000.0f, std::nullopt, Notes::yes);
        ASSERT_GT(a.sounds.size(), 100u);
        ASSERT_EQ(a.sounds.size(), b.sounds.size());
        for (size_t i = 0; i < a.sounds.size(); ++i) ASSERT_TRUE(same_sound(a.sounds[i], b.sounds[i])) << i;
        EXPECT_EQ(a.kick_frames, b.kick_frames);
        EXPECT_EQ(a.notes.size(), b.notes.size());
        EXPECT_EQ(a.frames, b.frames);
        for (const QueuedSound& sound : a.sounds) {
            std::visit(
                [&](const auto& s) {
                    EXPECT_LT(s.start, a.frames);
                    if constexpr (!std::is_same_v<std::decay_t<decltype(s)>, QueuedSubNote>) {
                        EXPECT_LT(s.stem, STEM_COUNT);
                    }
                },
                sound);
        }
    }
}

// make is the score rendered and finished: its notes, frames, tempo, key and
// outline are the score's.
TEST(Score, MakeHandsBackTheScoresFacts) {
    for (uint64_t style : {0u, 3u, 6u}) {
        const Score score = compose(builtin_bank(), style, 4, std::nullopt, 8000.0f, std::nullopt, Notes::yes);
        const RenderedLoop loop = make(builtin_bank(), style, 4, std::nullopt, 8000.0f, Finish::yes, Notes::yes);
        EXPECT_EQ(loop.frames, score.frames);
        EXPECT_EQ(loop.tempo, score.tempo);
        EXPECT_EQ(loop.transpose, score.transpose);
        EXPECT_EQ(loop.chord_text, chord_text(score.progression, score.transpose));
        ASSERT_EQ(loop.notes.size(), score.notes.size());
        for (size_t i = 0; i < loop.notes.size(); ++i) EXPECT_EQ(loop.notes[i].start, score.notes[i].start);
        for (size_t b = 0; b < BARS; ++b) {
            EXPECT_EQ(loop.outline[b].start, score.outline[b].start);
            EXPECT_EQ(loop.outline[b].chord, score.outline[b].chord);
        }
    }
}

// A render stream asked for stretches that end anywhere (inside a chunk, past
// the loop's end) gives render's stems and bus, bit for bit, in buffers that
// never move.
TEST(Score, RenderedAsAStreamGivesTheRendersBits) {
    const Score score = compose(builtin_bank(), 2, 11, std::nullopt, 8000.0f, std::nullopt);
    const Rendered whole = render(score, builtin_bank());
    RenderStream stream(score, builtin_bank());
    const float* drums = stream.out().stems[DRUMS].data();
    for (uint64_t end :
         {uint64_t{1}, uint64_t{700}, uint64_t{513}, uint64_t{40000}, score.frames - 3, score.frames + 9})
        stream.render_until(end);
    const Rendered& got = stream.out();
    EXPECT_EQ(got.stems[DRUMS].data(), drums);
    for (size_t s = 0; s < STEM_COUNT; ++s) {
        ASSERT_EQ(got.stems[s].size(), whole.stems[s].size());
        EXPECT_EQ(std::memcmp(got.stems[s].data(), whole.stems[s].data(), whole.stems[s].size() * sizeof(float)), 0)
            << s;
    }
    EXPECT_EQ(std::memcmp(got.send.data(), whole.send.data(), whole.send.size() * sizeof(float)), 0);
}
