#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "compose/grid.hpp"
#include "compose/loop_plan.hpp"
#include "compose/ooh_chord.hpp"
#include "compose/voice.hpp"
#include "korva/generator.hpp"
#include "korva/numeric.hpp"
#include "rendered.hpp"
#include "stem_bursts.hpp"

using namespace korva;
using korva::test::Burst;
using korva::test::bursts;

namespace {

constexpr float RATE = 8000.0f;

// Constant-level recordings: every placement shows in the Voice stem as one
// run of non-zero frames from its start frame, and the nine chops differ in
// length, so a run's length tells which chop it is and how far it is shifted.
uint64_t chop_samples(uint64_t entry) { return 3002 + 60 * entry; }

Bank voice_bank(bool chops, bool ooh) {
    std::vector<float> samples;
    std::vector<Recording> sounds;
    auto add = [&](const char* name, float pitch, uint64_t length) {
        sounds.push_back({name, pitch, samples.size(), length});
        samples.insert(samples.end(), length, 1.0f);
    };
    add("kick", 0.0f, 500);
    if (chops)
        for (uint64_t i = 0; i < 9; ++i) add("chop", 64.0f, chop_samples(i));
    if (ooh) add("ooh", 64.0f, 2002);
    return Bank(std::move(samples), std::move(sounds));
}

const Bank& full_bank() {
    static const Bank bank = voice_bank(true, true);
    return bank;
}

std::vector<Burst> bursts_in_bar(const Composer& ctx, const std::vector<Burst>& all, uint64_t b) {
    std::vector<Burst> out;
    for (const Burst& r : all)
        if (r.start >= bar_start(ctx, b) && r.start < bar_start(ctx, b + 1)) out.push_back(r);
    return out;
}

// Frames a chop lasts: its own length at the shifted speed, or the part's
// longest length if that is shorter.
uint64_t chop_frames(const Composer& ctx, uint64_t entry, float shift, float beats) {
    const float step = exp2f(shift / 12.0f) * 32000.0f / ctx.sample_rate;
    return std::min(sat_u64(beats * ctx.seconds_per_beat * ctx.sample_rate),
                    sat_u64((static_cast<float>(chop_samples(entry)) - 2.0f) / step));
}

// Voice parts only, bar by bar, as make bursts them.
void voice_all_bars(Composer& ctx, const LoopPlan& plan) {
    Voicing previous = {64.0f, 67.0f, 71.0f};
    for (uint64_t b = 0; b < BARS; ++b) {
        Bar bar = bar_facts(ctx, plan, b, previous);
        voice_part_bar(ctx, plan, bar);
        previous = std::move(bar.voicing);
    }
}

// A loop at 120 bpm in E minor with a chop order whose entries differ from
// their positions.
struct HandLoop {
    LoopPlan plan;
    Composer ctx;
    HandLoop(const Bank& bank, StyleId style, float voice_draw)
        : ctx(bank, BARS * 16000, RATE, 0.5f, STYLES[static_cast<size_t>(style)].swing, 1) {
        plan.style = &STYLES[static_cast<size_t>(style)];
        plan.tempo = 120.0f;
        plan.progression = {0, 4, 1, 5};
        // Distinct entries, none equal to its index, so code that used the position itself as the
        // entry would give a run of the wrong length.
        plan.chop_order = {4, 7, 1, 8};
        plan.voice_draw = voice_draw;
    }
};

bool silent(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

}  // namespace

TEST(VoicePart, SoulBeatOneLeavesEvenVerseBarsEmpty) {
    LoopSetup s = setup_loop(full_bank(), 0, 1, std::nullopt, RATE);
    Composer& ctx = s.ctx;
    const LoopPlan& plan = s.plan;
    ASSERT_FLOAT_EQ(plan.voice_draw, 0.0652777f);
    ASSERT_EQ(plan.chop_order, (std::array<uint64_t, 4>{2, 3, 4, 5}));
    ASSERT_EQ(plan.transpose, 7);

    const uint32_t state = ctx.random.state;
    voice_all_bars(ctx, plan);
    EXPECT_EQ(ctx.random.state, state) << "the voice part makes no draws";
    const Rendered out = rendered(ctx);

    const auto order = plan.chop_order;
    const std::vector<Burst> all = bursts(out.stems[VOICE]);
    for (uint64_t b = 0; b < BARS; ++b) {
        SCOPED_TRACE(b);
        std::vector<Burst> want;
        if (b != 4 && b != 6 && b != 8 && b != 10) {
            want.push_back({bar_start(ctx, b), chop_frames(ctx, order[b % 4], 7.0f, 2.3f)});
            want.push_back({step_frame(ctx, b, 10.0f), chop_frames(ctx, order[(b + 1) % 4], 7.0f, 1.4f)});
            if (b % 4 == 3) {
                for (float st : {12.0f, 13.0f, 14.0f})
                    want.push_back({step_frame(ctx, b, st), chop_frames(ctx, order[(b + 1) % 4], 7.0f, 0.22f)});
            }
        }
        EXPECT_EQ(bursts_in_bar(ctx, all, b), want);
    }
    EXPECT_TRUE(silent(out.stems[DRUMS]) && silent(out.stems[BASS]) && silent(out.stems[MUSIC]));
}

TEST(VoicePart, ChopsOfChosenBars) {
    struct Hit {
        std::optional<float> step;  // none: bar start
        size_t position;            // in the chop order
        float shift, beats, gain, pan, send, cutoff_hz;
    };
    struct Case {
        StyleId style;
        uint64_t b;
        std::vector<Hit> hits;
    };
    const std::optional<float> start = std::nullopt;
    const Case cases[] = {
        // The hook stutter: b / 2 = 6 picks position 2; the fourth hit an
        // octave down; the hits thrown left, right, left, right.
        {StyleId::industrial, 12, {{0.0f, 2, 0.0f, 0.5f, 0.8f, -0.3f, 0.05f, 12000.0f},
                                   {3.0f, 2, 0.0f, 0.5f, 0.8f, 0.3f, 0.05f, 12000.0f},
                                   {6.0f, 2, 0.0f, 0.5f, 0.8f, -0.3f, 0.05f, 12000.0f},
                                   {12.0f, 2, -12.0f, 0.5f, 0.8f, 0.3f, 0.05f, 12000.0f}}},
        {StyleId::industrial, 1, {{0.0f, 0, 0.0f, 0.5f, 0.8f, -0.3f, 0.05f, 12000.0f},
                                  {3.0f, 0, 0.0f, 0.5f, 0.8f, 0.3f, 0.05f, 12000.0f},
                                  {6.0f, 0, 0.0f, 0.5f, 0.8f, -0.3f, 0.05f, 12000.0f},
                                  {12.0f, 0, -12.0f, 0.5f, 0.8f, 0.3f, 0.05f, 12000.0f}}},
        // Outside intro and hook: always the second chop, low.
        {StyleId::industrial, 7, {{8.0f, 1, -12.0f, 2.0f, 0.8f, 0.0f, 0.3f, 5000.0f}}},
        {StyleId::industrial, 23, {{8.0f, 1, -12.0f, 2.0f, 0.8f, 0.0f, 0.3f, 5000.0f}}},
        // The hook's octave-up chop, then the plain one.
        {StyleId::stadium, 13, {{start, 1, 12.0f, 1.5f, 0.55f, 0.0f, 0.25f, 9000.0f},
                                {8.0f, 1, 0.0f, 2.0f, 0.6f, 0.0f, 0.2f, 9000.0f}}},
        {StyleId::stadium, 22, {{8.0f, 0, 0.0f, 2.0f, 0.5f, 0.0f, 0.4f, 5000.0f}}},
        {StyleId::maximal, 9, {{8.0f, 0, 0.0f, 2.0f, 0.6f, 0.1f, 0.4f, 4500.0f}}},
        {StyleId::orchestra, 12, {{start, 2, 0.0f, 3.6f, 0.8f, 0.0f, 0.2f, 9000.0f}}},
        {StyleId::cold, 22, {{start, 3, 0.0f, 4.0f, 0.6f, 0.0f, 0.5f, 6000.0f}}},
        {StyleId::gospel, 4, {{start, 2, 0.0f, 3.8f, 0.45f, 0.0f, 0.3f, 9000.0f}}},
        {StyleId::gospel, 22, {{start, 3, 0.0f, 3.8f, 0.7f, 0.0f, 0.3f, 9000.0f}}},
        {StyleId::soul, 19, {{start, 3, 0.0f, 2.3f, 0.85f, 0.0f, 0.12f, 6500.0f},
                             {10.0f, 0, 0.0f, 1.4f, 0.75f, 0.1f, 0.12f, 6500.0f},
                             {12.0f, 0, 0.0f, 0.22f, 0.7f, -0.1f, 0.1f, 6500.0f},
                             {13.0f, 0, 0.0f, 0.22f, 0.7f, -0.1f, 0.1f, 6500.0f},
                             {14.0f, 0, 0.0f, 0.22f, 0.7f, -0.1f, 0.1f, 6500.0f}}},
    };
    const Bank bank = voice_bank(true, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << STYLES[static_cast<size_t>(c.style)].text_id << " bar " << c.b);
        HandLoop loop(bank, c.style, 0.5f);
        voice_all_bars(loop.ctx, loop.plan);
        const Rendered out = rendered(loop.ctx);
        const std::vector<float>& voice = out.stems[VOICE];
        const std::vector<Burst> got = bursts_in_bar(loop.ctx, bursts(voice), c.b);
        ASSERT_EQ(got.size(), c.hits.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            const Hit& h = c.hits[i];
            const uint64_t f = h.step ? step_frame(loop.ctx, c.b, *h.step) : bar_start(loop.ctx, c.b);
            EXPECT_EQ(got[i].start, f);
            EXPECT_EQ(got[i].frames, chop_frames(loop.ctx, loop.plan.chop_order[h.position], h.shift, h.beats));
            const float left = std::min(1.0f - h.pan, 1.0f) * h.gain;
            const float right = std::min(1.0f + h.pan, 1.0f) * h.gain;
            // The first frame shows the low-pass (two stages on a step), a
            // later one the settled level and the send.
            const float a = 1.0f - expf(-6.2831855f * h.cutoff_hz / RATE);
            EXPECT_NEAR(voice[2 * f], a * a * left, 1e-5f);
            EXPECT_NEAR(voice[2 * f + 1], a * a * right, 1e-5f);
            const uint64_t g = f + 50;
            EXPECT_NEAR(voice[2 * g], left, 1e-5f);
            EXPECT_NEAR(voice[2 * g + 1], right, 1e-5f);
            EXPECT_NEAR(out.send[2 * g], h.send * left, 1e-5f);
        }
    }
}

TEST(VoicePart, BarsWithVoicePerStyle) {
    struct Case {
        StyleId style;
        float voice_draw;
        std::string_view bars;  // x: something starts in the bar; bars 0-3, 4-11, 12-19, 20-23
    };
    const Case cases[] = {
        {StyleId::soul, 0.1f, "xxxx .x.x.x.x xxxxxxxx xxxx"},
        {StyleId::soul, 0.4f, "xxxx xxxxxxxx xxxxxxxx xxxx"},
        {StyleId::orchestra, 0.1f, "xxxx ........ xxxxxxxx ...."},
        {StyleId::stadium, 0.1f, "..x. ..x...x. xxxxxxxx ..x."},
        {StyleId::cold, 0.1f, "xxxx xxxxxxxx xxxxxxxx xxxx"},
        {StyleId::maximal, 0.1f, "xxxx .x.x.x.x xxxxxxxx ...."},
        {StyleId::industrial, 0.1f, "xxxx ...x...x xxxxxxxx ...x"},
        {StyleId::gospel, 0.1f, "xxxx xxxxxxxx xxxxxxxx xxxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(STYLES[static_cast<size_t>(c.style)].text_id);
        HandLoop loop(full_bank(), c.style, c.voice_draw);
        voice_all_bars(loop.ctx, loop.plan);
        const std::vector<Burst> all = bursts(rendered(loop.ctx).stems[VOICE]);
        std::string got;
        for (uint64_t b = 0; b < BARS; ++b) {
            if (b == 4 || b == 12 || b == 20) got += ' ';
            got += bursts_in_bar(loop.ctx, all, b).empty() ? '.' : 'x';
        }
        EXPECT_EQ(got, c.bars);
    }
}

TEST(VoicePart, ChoirsOfChosenBars) {
    // Without chops the choirs stand alone: the bar's Voice stem and send
    // must be exactly those of the choir chords listed, in that order.
    struct Case {
        StyleId style;
        uint64_t b;
        std::vector<std::array<float, 3>> choirs;  // level, shift, send
    };
    const Case cases[] = {
        {StyleId::cold, 5, {{0.07f, 0.0f, 0.6f}}},
        {StyleId::cold, 13, {{0.17f, 0.0f, 0.6f}}},
        {StyleId::cold, 22, {{0.07f, 0.0f, 0.6f}}},
        {StyleId::gospel, 5, {{0.1f, 0.0f, 0.45f}}},
        {StyleId::gospel, 13, {{0.22f, 0.0f, 0.45f}, {0.1f, 12.0f, 0.45f}}},
        {StyleId::gospel, 23, {{0.1f, 0.0f, 0.45f}}},
        {StyleId::maximal, 2, {{0.2f, 0.0f, 0.4f}, {0.1f, 12.0f, 0.4f}}},
        {StyleId::maximal, 15, {{0.2f, 0.0f, 0.4f}, {0.1f, 12.0f, 0.4f}}},
        {StyleId::maximal, 5, {}},
        {StyleId::orchestra, 14, {{0.1f, 0.0f, 0.3f}}},
        {StyleId::orchestra, 20, {}},
        {StyleId::stadium, 13, {}},
        {StyleId::soul, 0, {}},
        {StyleId::industrial, 12, {}},
    };
    const Bank bank = voice_bank(false, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << STYLES[static_cast<size_t>(c.style)].text_id << " bar " << c.b);
        HandLoop loop(bank, c.style, 0.5f);
        Voicing previous = {64.0f, 67.0f, 71.0f};
        for (uint64_t b = 0; b < c.b; ++b) previous = bar_facts(loop.ctx, loop.plan, b, previous).voicing;
        const Bar bar = bar_facts(loop.ctx, loop.plan, c.b, previous);
        voice_part_bar(loop.ctx, loop.plan, bar);

        HandLoop want(bank, c.style, 0.5f);
        for (const auto& [level, shift, send] : c.choirs) ooh_chord(bar.voicing, c.b, want.ctx, level, shift, send);
        const Rendered got = rendered(loop.ctx), wanted = rendered(want.ctx);
        EXPECT_TRUE(got.stems[VOICE] == wanted.stems[VOICE]);
        EXPECT_TRUE(got.send == wanted.send);
        EXPECT_EQ(silent(got.stems[VOICE]), c.choirs.empty());
    }
}

TEST(VoicePart, BankWithoutChopOrOohStillRenders) {
    const Bank bank = voice_bank(false, false);
    for (uint64_t style = 0; style < STYLE_COUNT; ++style) {
        SCOPED_TRACE(style);
        const RenderedLoop loop = make(bank, style, 1, 120.0f, RATE, Finish::no);
        // 24 bars of 16000 frames: the loop keeps its full length though the bank has only a kick.
        EXPECT_EQ(loop.frames, 384000u);
        EXPECT_TRUE(silent(loop.stems[VOICE]));
    }
}
