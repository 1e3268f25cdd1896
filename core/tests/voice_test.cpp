#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "generator.hpp"
#include "grid.hpp"
#include "numeric.hpp"
#include "voice.hpp"

using namespace korva;

namespace {

constexpr float RATE = 8000.0f;

// Constant-level recordings: every placement shows in the Voice stem as one
// run of non-zero frames from its start frame, and the nine chops differ in
// length, so a run's length tells which chop it is and how far it is shifted.
uint64_t chop_samples(uint64_t entry) { return 3002 + 60 * entry; }

Bank voice_bank(bool chops, bool ooh) {
    std::vector<float> samples;
    std::vector<Sound> sounds;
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

struct Burst {
    uint64_t start, frames;
    float left, right;  // levels just after the start
    bool operator==(const Burst& o) const { return start == o.start && frames == o.frames; }
};

std::vector<Burst> bursts(const std::vector<float>& stem) {
    std::vector<Burst> out;
    for (uint64_t f = 0; 2 * f < stem.size(); ++f) {
        if (stem[2 * f] == 0.0f && stem[2 * f + 1] == 0.0f) continue;
        if (!out.empty() && out.back().start + out.back().frames == f) {
            ++out.back().frames;
        } else {
            out.push_back({f, 1, 0.0f, 0.0f});
        }
        if (out.back().frames == 50) {
            out.back().left = stem[2 * f];
            out.back().right = stem[2 * f + 1];
        }
    }
    return out;
}

std::vector<Burst> bursts_in_bar(const RenderContext& ctx, const std::vector<Burst>& all, uint64_t b) {
    std::vector<Burst> out;
    for (const Burst& r : all)
        if (r.start >= bar_start(ctx, b) && r.start < bar_start(ctx, b + 1)) out.push_back(r);
    return out;
}

// Frames a chop lasts: its own length at the shifted speed, or the part's
// longest length if that is shorter.
uint64_t chop_frames(const RenderContext& ctx, uint64_t entry, float shift, float beats) {
    const float step = exp2f(shift / 12.0f) * 32000.0f / ctx.sample_rate;
    return std::min(sat_u64(beats * ctx.seconds_per_beat * ctx.sample_rate),
                    sat_u64((static_cast<float>(chop_samples(entry)) - 2.0f) / step));
}

// Voice parts only, bar by bar, as make bursts them.
void voice_all_bars(RenderContext& ctx, const LoopPlan& plan) {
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
    RenderContext ctx;
    HandLoop(const Bank& bank, StyleId style, float voice_draw)
        : ctx(bank, BARS * 16000, RATE, 0.5f, STYLES[static_cast<size_t>(style)].swing, 1) {
        plan.style = &STYLES[static_cast<size_t>(style)];
        plan.tempo = 120.0f;
        plan.progression = {0, 4, 1, 5};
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
    RenderContext& ctx = s.ctx;
    const LoopPlan& plan = s.plan;
    ASSERT_FLOAT_EQ(plan.voice_draw, 0.0652777f);
    ASSERT_EQ(plan.chop_order, (std::array<uint64_t, 4>{2, 3, 4, 5}));
    ASSERT_EQ(plan.transpose, 7);

    const uint32_t state = ctx.random.state;
    voice_all_bars(ctx, plan);
    EXPECT_EQ(ctx.random.state, state) << "the voice part makes no draws";

    const auto order = plan.chop_order;
    const std::vector<Burst> all = bursts(ctx.stems[VOICE]);
    for (uint64_t b = 0; b < BARS; ++b) {
        SCOPED_TRACE(b);
        std::vector<Burst> want;
        if (b != 4 && b != 6 && b != 8 && b != 10) {
            want.push_back({bar_start(ctx, b), chop_frames(ctx, order[b % 4], 7.0f, 2.3f), 0, 0});
            want.push_back({step_frame(ctx, b, 10.0f), chop_frames(ctx, order[(b + 1) % 4], 7.0f, 1.4f), 0, 0});
            if (b % 4 == 3) {
                for (float st : {12.0f, 13.0f, 14.0f})
                    want.push_back({step_frame(ctx, b, st), chop_frames(ctx, order[(b + 1) % 4], 7.0f, 0.22f), 0, 0});
            }
        }
        EXPECT_EQ(bursts_in_bar(ctx, all, b), want);
    }
    EXPECT_TRUE(silent(ctx.stems[DRUMS]) && silent(ctx.stems[BASS]) && silent(ctx.stems[MUSIC]));
}

TEST(VoicePart, ChopsOfChosenBars) {
    struct Hit {
        std::optional<float> step;  // none: bar start
        size_t position;            // in the chop order
        float shift;
        float beats;
        float pan;
    };
    struct Case {
        StyleId style;
        uint64_t b;
        std::vector<Hit> hits;
    };
    const Case cases[] = {
        // The hook stutter: b / 2 = 6 picks position 2; the fourth hit an
        // octave down, the hits thrown left, right, left, right.
        {StyleId::industrial,
         12,
         {{0.0f, 2, 0.0f, 0.5f, -0.3f},
          {3.0f, 2, 0.0f, 0.5f, 0.3f},
          {6.0f, 2, 0.0f, 0.5f, -0.3f},
          {12.0f, 2, -12.0f, 0.5f, 0.3f}}},
        {StyleId::industrial, 1, {{0.0f, 0, 0.0f, 0.5f, -0.3f}, {3.0f, 0, 0.0f, 0.5f, 0.3f},
                                  {6.0f, 0, 0.0f, 0.5f, -0.3f}, {12.0f, 0, -12.0f, 0.5f, 0.3f}}},
        // Outside intro and hook: always the second chop, low.
        {StyleId::industrial, 7, {{8.0f, 1, -12.0f, 2.0f, 0.0f}}},
        {StyleId::industrial, 23, {{8.0f, 1, -12.0f, 2.0f, 0.0f}}},
        // The hook's octave-up chop, then the plain one.
        {StyleId::stadium, 13, {{std::nullopt, 1, 12.0f, 1.5f, 0.0f}, {8.0f, 1, 0.0f, 2.0f, 0.0f}}},
        {StyleId::stadium, 22, {{8.0f, 0, 0.0f, 2.0f, 0.0f}}},
        {StyleId::maximal, 9, {{8.0f, 0, 0.0f, 2.0f, 0.1f}}},
        {StyleId::soul, 19,
         {{std::nullopt, 3, 0.0f, 2.3f, 0.0f},
          {10.0f, 0, 0.0f, 1.4f, 0.1f},
          {12.0f, 0, 0.0f, 0.22f, -0.1f},
          {13.0f, 0, 0.0f, 0.22f, -0.1f},
          {14.0f, 0, 0.0f, 0.22f, -0.1f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << STYLES[static_cast<size_t>(c.style)].text_id << " bar " << c.b);
        HandLoop loop(full_bank(), c.style, 0.5f);
        voice_all_bars(loop.ctx, loop.plan);
        const std::vector<Burst> got = bursts_in_bar(loop.ctx, bursts(loop.ctx.stems[VOICE]), c.b);
        ASSERT_EQ(got.size(), c.hits.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const Hit& h = c.hits[i];
            const uint64_t start = h.step ? step_frame(loop.ctx, c.b, *h.step) : bar_start(loop.ctx, c.b);
            EXPECT_EQ(got[i].start, start) << i;
            EXPECT_EQ(got[i].frames, chop_frames(loop.ctx, loop.plan.chop_order[h.position], h.shift, h.beats)) << i;
            if (h.pan < 0) {
                EXPECT_NEAR(got[i].right / got[i].left, 1.0f + h.pan, 1e-5f) << i;
            } else {
                EXPECT_NEAR(got[i].left / got[i].right, 1.0f - h.pan, 1e-5f) << i;
            }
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
        const std::vector<Burst> all = bursts(loop.ctx.stems[VOICE]);
        std::string got;
        for (uint64_t b = 0; b < BARS; ++b) {
            if (b == 4 || b == 12 || b == 20) got += ' ';
            got += bursts_in_bar(loop.ctx, all, b).empty() ? '.' : 'x';
        }
        EXPECT_EQ(got, c.bars);
    }
}

TEST(VoicePart, ChoirLevels) {
    // Without chops the choir stands alone. Shortly after a bar's start only
    // the lowest note sounds, both its layers: left = 1 + (1 - 0.35) times
    // the sum of the levels of the choirs struck there.
    const Bank bank = voice_bank(false, true);
    struct Case {
        StyleId style;
        uint64_t b;
        float levels;
    };
    const Case cases[] = {
        {StyleId::cold, 5, 0.07f},    {StyleId::cold, 13, 0.17f},   {StyleId::cold, 22, 0.07f},
        {StyleId::gospel, 5, 0.1f},   {StyleId::gospel, 13, 0.32f}, {StyleId::gospel, 23, 0.1f},
        {StyleId::maximal, 2, 0.3f},  {StyleId::maximal, 15, 0.3f}, {StyleId::orchestra, 14, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << STYLES[static_cast<size_t>(c.style)].text_id << " bar " << c.b);
        HandLoop loop(bank, c.style, 0.5f);
        voice_all_bars(loop.ctx, loop.plan);
        const std::vector<Burst> got = bursts_in_bar(loop.ctx, bursts(loop.ctx.stems[VOICE]), c.b);
        ASSERT_EQ(got.size(), 2u);  // the bar's two strikes
        EXPECT_EQ(got[0].start, bar_start(loop.ctx, c.b));
        EXPECT_EQ(got[1].start, sat_u64(static_cast<float>(16 * c.b + 8) * 0.5f * 0.25f * RATE));
        EXPECT_NEAR(got[0].left, c.levels * 1.65f, 1e-4f);
        EXPECT_NEAR(got[0].right, c.levels * 1.65f, 1e-4f);
    }
}

TEST(VoicePart, BankWithoutChopOrOohStillRenders) {
    const Bank bank = voice_bank(false, false);
    for (uint64_t style = 0; style < STYLE_COUNT; ++style) {
        SCOPED_TRACE(style);
        const RenderedLoop loop = make(bank, style, 1, 120.0f, RATE, Finish::no);
        EXPECT_EQ(loop.frames, 384000u);
        EXPECT_TRUE(silent(loop.stems[VOICE]));
    }
}
