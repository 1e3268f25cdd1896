#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "compose/bar_parts.hpp"
#include "compose/drums.hpp"
#include "compose/grid.hpp"
#include "compose/synth_notes.hpp"
#include "korva/generator.hpp"
#include "rendered.hpp"

using namespace korva;

namespace {

// Positions in STYLES, in the order of StyleId; the per-style tables below are indexed the same
// way.
constexpr size_t SOUL = 0, ORCHESTRA = 1, STADIUM = 2, COLD = 3, MAXIMAL = 4, INDUSTRIAL = 5, GOSPEL = 6;
// The bank plays at 32000 Hz, so at this rate an untransposed sound advances 8 samples a frame and
// a 40-sample probe is over within 5 frames.
constexpr float RATE = 4000.0f;
constexpr float TEMPO = 180.0f;  // 333 frames a step: hits stay apart, loops stay small

const char* const DRUM_NAMES[] = {"kick", "boom", "snare", "tamb", "brake", "hat", "ohat", "shk", "timp", "crash"};

// Short flat sounds, 40 samples each, valued 1, 2, 3 ... per variant of a name, so a
// hit shows as an onset whose first frame is exactly its gain (unfiltered) and whose
// size tells the variant apart.
Bank probe(std::initializer_list<std::pair<const char*, int>> names, uint64_t length = 40) {
    std::vector<float> samples;
    std::vector<Recording> sounds;
    for (const auto& [name, variants] : names) {
        for (int v = 0; v < variants; ++v) {
            sounds.push_back({name, 0.0f, samples.size(), length});
            samples.insert(samples.end(), length, float(v + 1));
        }
    }
    return Bank(std::move(samples), std::move(sounds));
}

// Holds every name at the variant counts the tests rely on: two kicks, two snares, three timpani
// and one of the rest. Built on first use and shared by later calls.
const Bank& full_bank() {
    static const Bank bank = probe({{"kick", 2}, {"boom", 1}, {"snare", 2}, {"tamb", 1}, {"brake", 1}, {"hat", 1},
                                    {"ohat", 1}, {"shk", 1}, {"timp", 3}, {"crash", 1}});
    return bank;
}

// No name is found here, so the Drums stem stays silent while draws, kick frames and synthesised
// sub notes still happen.
const Bank& empty_bank() {
    static const Bank bank(std::vector<float>{}, {});
    return bank;
}

// Pins tempo and rate, so frame numbers can be compared between loops of different styles.
LoopSetup loop_for(const Bank& bank, size_t style, uint32_t beat = 1) {
    return setup_loop(bank, style, beat, TEMPO, RATE);
}

// Uses a fixed previous voicing, which lets a bar be tested without rendering the ones before it.
// Tests that need real voice leading must pass the voicing on themselves.
Bar bar_of(const LoopSetup& s, uint64_t b) { return bar_facts(s.ctx, s.plan, b, Voicing{64.0f, 67.0f, 71.0f}); }

// Frames where a stem starts sounding after silence, within [from, to).
std::vector<uint64_t> onsets(const std::vector<float>& stem, uint64_t from, uint64_t to) {
    // Frames are interleaved left and right, and a frame counts as sounding when either side is
    // nonzero. The frame before the range is looked at too, so a tail ringing into it is not an
    // onset. A hit that starts while another still sounds goes unseen, which is why the probes are
    // so short.
    std::vector<uint64_t> out;
    for (uint64_t f = from; f < to; ++f) {
        const bool on = stem[2 * f] != 0.0f || stem[2 * f + 1] != 0.0f;
        const bool before = f > 0 && (stem[2 * f - 2] != 0.0f || stem[2 * f - 1] != 0.0f);
        if (on && !before) out.push_back(f);
    }
    return out;
}

std::vector<uint64_t> bar_onsets(const LoopSetup& s, uint64_t b, size_t stem = DRUMS) {
    return onsets(rendered(s.ctx).stems[stem], bar_start(s.ctx, b), bar_start(s.ctx, b + 1));
}

// Runs the drums of bar b alone on a fresh loop whose bank holds only `names`.
struct OneBar {
    LoopSetup s;
    Bar bar;
    std::vector<uint64_t> drums;
    Rendered out;
};
OneBar one_bar(const Bank& bank, size_t style, uint64_t b, float hat_draw = 0.0f, float ghost_draw = 1.0f) {
    LoopSetup s = loop_for(bank, style);
    s.plan.hat_draw = hat_draw;
    s.plan.ghost_draw = ghost_draw;
    Bar bar = bar_of(s, b);
    drum_bar(s.ctx, s.plan, bar);
    std::vector<uint64_t> drums = bar_onsets(s, b);
    Rendered out = rendered(s.ctx);
    return {std::move(s), std::move(bar), std::move(drums), std::move(out)};
}

std::vector<uint64_t> frames_of(const Composer& ctx, uint64_t b, std::initializer_list<float> steps,
                                uint64_t shift = 0) {
    std::vector<uint64_t> out;
    for (float s : steps) out.push_back(step_frame(ctx, b, s) + shift);
    return out;
}

// Steps of the random stream from one state to another.
int draws_between(uint32_t from, uint32_t to) {
    // Walks the generator forward until it meets the target state, so equal states give 0. If
    // 10000 steps do not reach it the result is -1, which matches no listed count.
    Random r{from};
    for (int n = 0; n < 10000; ++n) {
        if (r.state == to) return n;
        r.next_u32();
    }
    return -1;
}

// The draws the drum pass of a bar makes: a velocity per kick (and the cold fifth
// off the downbeat), one per backbeat, one per hat.
int listed_draws(const LoopPlan& plan, const Bar& bar) {
    // A pattern spans two bars: even bars play steps 0 to 15 and odd bars 16 to 31. With {0, 3,
    // 16, 19} in the cold style, bar 5 has kicks at 16 and 19: two velocities, one fifth draw for
    // 19 (16 is a downbeat) and two backbeats, 5 in all.
    const float first = bar.odd() ? 16.0f : 0.0f;
    int n = 0;
    for (uint8_t j = 0; j < plan.kick_pattern->count; ++j) {
        const float p = plan.kick_pattern->steps[j];
        if (p < first || p >= first + 16.0f) continue;
        n += 1;
        if (plan.style->drums.kick == KickVoice::boom_sub && int(p) % 16 != 0) n += 1;
    }
    n += 2;
    // Four hats when the stride draw thins them outside the hook, otherwise eight. The count stays
    // eight in odd bars where the open hat takes step 14. Ghost, fill, shaker, timpani and crash
    // add nothing here, so a draw added to one of them fails the tests.
    if (plan.style->drums.percussion == Percussion::hats) n += plan.hat_draw >= 0.5f && !bar.hook() ? 4 : 8;
    return n;
}

}  // namespace

TEST(Drums, DrawsPerBarDoNotDependOnTheBank) {
    for (size_t style = 0; style < STYLE_COUNT; ++style) {
        for (uint32_t beat : {1u, 2u, 3u, 40u}) {
            LoopSetup with = loop_for(full_bank(), style, beat);
            LoopSetup without = loop_for(empty_bank(), style, beat);
            ASSERT_EQ(with.ctx.random.state, without.ctx.random.state);
            for (uint64_t b = 4; b < 22; ++b) {
                const Bar bar = bar_of(with, b);
                const uint32_t before = with.ctx.random.state;
                drum_bar(with.ctx, with.plan, bar);
                drum_bar(without.ctx, without.plan, bar_of(without, b));
                ASSERT_EQ(with.ctx.random.state, without.ctx.random.state) << "style " << style << " bar " << b;
                ASSERT_EQ(draws_between(before, with.ctx.random.state), listed_draws(with.plan, bar))
                    << "style " << style << " beat " << beat << " bar " << b;
            }
            EXPECT_EQ(with.ctx.kick_frames, without.ctx.kick_frames);
            const Rendered silent = rendered(without.ctx);
            EXPECT_TRUE(
                std::all_of(silent.stems[DRUMS].begin(), silent.stems[DRUMS].end(), [](float x) { return x == 0.0f; }));
        }
    }
}

TEST(Drums, KickFramesOnlyInDrumBars) {
    for (size_t style = 0; style < STYLE_COUNT; ++style) {
        LoopSetup s = setup_loop(empty_bank(), style, 1, std::nullopt, 8000.0f);
        Voicing previous = {64.0f, 67.0f, 71.0f};
        std::vector<uint64_t> want;
        for (uint64_t b = 0; b < BARS; ++b) {
            Bar bar = bar_facts(s.ctx, s.plan, b, previous);
            if (bar.drums()) {
                const float first = bar.odd() ? 16.0f : 0.0f;
                for (uint8_t j = 0; j < s.plan.kick_pattern->count; ++j) {
                    const float p = s.plan.kick_pattern->steps[j];
                    if (p >= first && p < first + 16.0f) want.push_back(step_frame(s.ctx, b, p - first));
                }
            }
            compose_bar(s.ctx, s.plan, bar);
            previous = std::move(bar.voicing);
        }
        EXPECT_EQ(s.ctx.kick_frames, want) << "style " << style;
        EXPECT_EQ(s.ctx.kick_frames.size(), 9u * s.plan.kick_pattern->count);
        EXPECT_GE(s.ctx.kick_frames.front(), bar_start(s.ctx, 4));
        EXPECT_LT(s.ctx.kick_frames.back(), bar_start(s.ctx, 22));
    }
}

TEST(Drums, SoulKicksFollowThePatternWithSwing) {
    const Bank bank = probe({{"kick", 2}});
    for (const uint64_t variant : {0u, 1u}) {
        for (const uint64_t b : {4u, 5u}) {
            LoopSetup s = loop_for(bank, SOUL);
            s.plan.kick_pattern = &STYLES[SOUL].kick_patterns[0];  // 0, 7, 10, 16, 26
            s.plan.kick_variant = variant;
            const Bar bar = bar_of(s, b);
            Random r = s.ctx.random;
            drum_bar(s.ctx, s.plan, bar);
            const auto want = b == 4 ? frames_of(s.ctx, b, {0, 7, 10}) : frames_of(s.ctx, b, {0, 10});
            EXPECT_EQ(s.ctx.kick_frames, want);
            EXPECT_EQ(bar_onsets(s, b), want);
            // Step 7 lands 0.14 of a step late.
            if (b == 4) {
                EXPECT_EQ(want[1], sat_u64((7.0f + 64.0f + 0.14f) * s.ctx.seconds_per_beat * 0.25f * RATE));
            }
            // Each kick at its velocity, the chosen variant, in the middle of the stereo field.
            const Rendered out = rendered(s.ctx);
            for (uint64_t f : want) {
                const float v = (r.next_unit() - 0.5f) * 0.12f + 1.0f;
                EXPECT_EQ(out.stems[DRUMS][2 * f], v * float(variant + 1));
                EXPECT_EQ(out.stems[DRUMS][2 * f + 1], v * float(variant + 1));
            }
        }
    }
    // One kick in the bank serves both variants.
    const Bank single = probe({{"kick", 1}});
    LoopSetup s = loop_for(single, SOUL);
    s.plan.kick_variant = 1;
    drum_bar(s.ctx, s.plan, bar_of(s, 4));
    EXPECT_EQ(bar_onsets(s, 4).size(), s.ctx.kick_frames.size());
}

TEST(Drums, BackbeatLiesBehindTheGrid) {
    const Bank bank = probe({{"snare", 2}});
    const uint64_t d = sat_u64(0.004f * RATE);
    for (size_t style : {SOUL, ORCHESTRA, STADIUM, COLD, MAXIMAL, INDUSTRIAL}) {
        for (const uint64_t b : {4u, 13u, 20u}) {
            const OneBar r = one_bar(bank, style, b);
            // Bars 7 and 15 have fills; 4, 13 and 20 only the backbeat (no ghost: draw 1.0).
            EXPECT_EQ(r.drums, frames_of(r.s.ctx, b, {4, 12}, d)) << "style " << style << " bar " << b;
        }
    }
    // Snare pitch by style: transposition shows in how long the 40 samples last.
    struct Case {
        size_t style;
        float semitones;
    };
    for (const Case c : {Case{SOUL, 1.0f}, Case{COLD, -4.0f}, Case{MAXIMAL, 0.0f}}) {
        const OneBar r = one_bar(bank, c.style, 4);
        const uint64_t f = r.drums[0];
        uint64_t len = 0;
        while (r.out.stems[DRUMS][2 * (f + len)] != 0.0f) ++len;
        const float step = exp2f(c.semitones / 12.0f) * 32000.0f / RATE;
        EXPECT_EQ(len, std::min(sat_u64(0.45f * RATE), sat_u64(38.0f / step))) << c.style;
    }
}

// Frames a hit starting at f sounds for.
uint64_t sounding(const std::vector<float>& stem, uint64_t f) {
    // Looks at the left side alone, so it suits hits that are not panned fully right, and it needs
    // silence after the hit to stop.
    uint64_t n = 0;
    while (stem[2 * (f + n)] != 0.0f) ++n;
    return n;
}

TEST(Drums, BackbeatAndFillLevelsPitchesAndSends) {
    // 400-sample snares valued 1 and 2; no kicks, so the first two draws are the backbeat's.
    const Bank bank = probe({{"snare", 2}}, 400);
    static const KickPattern no_kicks{};
    const float sends[STYLE_COUNT] = {0.12f, 0.12f, 0.12f, 0.55f, 0.35f, 0.05f, 0.3f};
    const float pitches[STYLE_COUNT] = {1.0f, 0.0f, 0.0f, -4.0f, 0.0f, 0.0f, 0.0f};
    const auto frames_for = [](float semitones, float seconds) {
        return std::min(sat_u64(seconds * RATE), sat_u64(398.0f / (exp2f(semitones / 12.0f) * 32000.0f / RATE)));
    };
    for (size_t style = 0; style < STYLE_COUNT; ++style) {
        for (const uint64_t variant : {0u, 1u}) {
            LoopSetup s = loop_for(bank, style);
            s.plan.kick_pattern = &no_kicks;
            s.plan.snare_variant = variant;
            s.plan.ghost_draw = 1.0f;
            Random r = s.ctx.random;
            drum_bar(s.ctx, s.plan, bar_of(s, 15));  // a hook bar with a fill
            const Rendered out = rendered(s.ctx);
            const auto& stem = out.stems[DRUMS];
            const auto hits = bar_onsets(s, 15);
            ASSERT_EQ(hits.size(), style == COLD ? 2u : 5u) << style;
            const float value = float(variant + 1);
            for (size_t j = 0; j < 2; ++j) {
                const float v = (r.next_unit() - 0.5f) * 0.12f + 1.0f;
                const uint64_t f = hits[j];
                EXPECT_EQ(stem[2 * f], value * 1.0f * (v * 0.85f)) << style;
                EXPECT_EQ(stem[2 * f + 1], stem[2 * f]);
                EXPECT_EQ(out.send[2 * f], stem[2 * f] * sends[style]) << style;
                EXPECT_EQ(sounding(stem, f), frames_for(pitches[style], 0.45f)) << style;
            }
            if (style == COLD) continue;
            // Fill: louder and lower hit by hit, each low-passed the same way from rest.
            const float first = stem[2 * hits[2]];
            EXPECT_FLOAT_EQ(stem[2 * hits[3]] / first, 0.42f / 0.3f);
            EXPECT_FLOAT_EQ(stem[2 * hits[4]] / first, 0.54f / 0.3f);
            const float fill_pitch[3] = {0.0f, -1.0f, -2.0f};
            for (size_t j = 2; j < 5; ++j) {
                EXPECT_EQ(sounding(stem, hits[j]), frames_for(fill_pitch[j - 2], 0.2f)) << style << " " << j;
                EXPECT_FLOAT_EQ(out.send[2 * hits[j]], stem[2 * hits[j]] * 0.1f);
            }
        }
    }
}

TEST(Drums, HitLevelsPansSendsAndPitches) {
    // Each hit's first frame is its gain times the two filter stages from rest; its
    // length on a 400-sample probe shows its transposition.
    struct Case {
        size_t style;
        uint64_t bar;
        const char* name;
        std::vector<size_t> pick;  // onsets of the bar to check
        float gain;
        bool velocity;
        float pan, send, semitones, seconds, cutoff;
    };
    const std::vector<Case> cases = {
        {SOUL, 4, "kick", {0, 1, 2}, 1.0f, true, 0.0f, 0.0f, 0.0f, 1.0f, 20000.0f},
        {COLD, 4, "boom", {0, 1}, 0.5f, true, 0.0f, 0.0f, -2.0f, 0.5f, 900.0f},
        {STADIUM, 4, "tamb", {0, 1}, 0.3f, true, 0.2f, 0.15f, -3.0f, 0.2f, 12000.0f},
        {GOSPEL, 12, "tamb", {0, 1}, 0.3f, true, 0.2f, 0.15f, -3.0f, 0.2f, 12000.0f},
        {GOSPEL, 4, "tamb", {1, 3}, 0.35f, true, 0.4f, 0.3f, -5.0f, 0.2f, 9000.0f},  // second of each pair
        {INDUSTRIAL, 5, "brake", {0, 1}, 0.5f, false, -0.2f, 0.1f, 0.0f, 0.4f, 12000.0f},
        {SOUL, 12, "snare", {1}, 0.16f, false, 0.05f, 0.0f, 1.0f, 0.2f, 6000.0f},  // ghost
        {SOUL, 12, "shk", {0, 3, 7}, 0.12f, false, -0.35f, 0.05f, 0.0f, 0.2f, 12000.0f},
        {INDUSTRIAL, 12, "hat", {0, 5, 7}, 0.3f, false, 0.1f, 0.0f, -3.0f, 0.1f, 14000.0f},
        {COLD, 5, "timp", {0}, 0.28f, false, -0.5f, 0.5f, 12.0f, 0.4f, 4000.0f},
        {SOUL, 4, "crash", {0}, 0.4f, false, -0.2f, 0.2f, 0.0f, 2.2f, 14000.0f},
        {MAXIMAL, 12, "crash", {0}, 0.4f, false, -0.2f, 0.2f, 0.0f, 2.2f, 14000.0f},
    };
    for (const Case& c : cases) {
        const Bank bank = probe({{c.name, 1}}, 400);
        const OneBar r = one_bar(bank, c.style, c.bar, 0.0f, 0.0f);
        const auto& stem = r.out.stems[DRUMS];
        const float a = c.cutoff < 15000.0f ? 1.0f - expf(-2.0f * 3.14159265f * c.cutoff / RATE) : 1.0f;
        const float step = exp2f(c.semitones / 12.0f) * 32000.0f / RATE;
        const uint64_t length = std::min(sat_u64(c.seconds * RATE), sat_u64(398.0f / step));
        for (size_t j : c.pick) {
            ASSERT_LT(j, r.drums.size()) << c.name << " style " << c.style;
            const uint64_t f = r.drums[j];
            const float l = stem[2 * f], rr = stem[2 * f + 1];
            const float loud = std::max(l, rr) / (a * a);
            if (c.velocity) {
                EXPECT_GE(loud, 0.94f * c.gain * 0.9999f) << c.name << " style " << c.style;
                EXPECT_LT(loud, 1.06f * c.gain * 1.0001f) << c.name << " style " << c.style;
            } else {
                EXPECT_FLOAT_EQ(loud, c.gain) << c.name << " style " << c.style;
            }
            EXPECT_FLOAT_EQ(std::min(l, rr), std::max(l, rr) * (1.0f - std::fabs(c.pan))) << c.name;
            EXPECT_EQ(c.pan < 0.0f ? l >= rr : rr >= l, true) << c.name;
            EXPECT_FLOAT_EQ(r.out.send[2 * f], l * c.send) << c.name;
            EXPECT_EQ(sounding(stem, f), length) << c.name << " style " << c.style;
        }
    }
}

TEST(Drums, GospelTambourinesInTheVerseSnareInTheHook) {
    const Bank tamb = probe({{"tamb", 1}});
    const Bank snare = probe({{"snare", 2}});
    const uint64_t d = sat_u64(0.004f * RATE);
    for (const uint64_t b : {4u, 5u, 20u}) {
        const OneBar t = one_bar(tamb, GOSPEL, b);
        const auto f = frames_of(t.s.ctx, b, {4, 12}, d);
        EXPECT_EQ(t.drums, (std::vector<uint64_t>{f[0], f[0] + 260, f[1], f[1] + 260})) << b;
        // The first of the pair (panned left) and the -3 tambourine (right of centre) start together.
        EXPECT_GT(t.out.stems[DRUMS][2 * f[0]], t.out.stems[DRUMS][2 * f[0] + 1]);
        EXPECT_TRUE(one_bar(snare, GOSPEL, b).drums.empty()) << b;
    }
    for (const uint64_t b : {12u, 13u}) {
        const OneBar t = one_bar(tamb, GOSPEL, b);
        const auto f = frames_of(t.s.ctx, b, {4, 12}, d);
        EXPECT_EQ(t.drums, f) << b;
        EXPECT_EQ(one_bar(snare, GOSPEL, b).drums, f) << b;
    }
    // Stadium adds the -3 tambourine to its snare; the snare styles without it have none.
    EXPECT_EQ(one_bar(tamb, STADIUM, 4).drums.size(), 2u);
    EXPECT_TRUE(one_bar(tamb, SOUL, 4).drums.empty());
}

TEST(Drums, BrakeAndSubNotesUnderTheKicks) {
    const Bank brake = probe({{"brake", 1}});
    const uint64_t d = sat_u64(0.004f * RATE);
    EXPECT_TRUE(one_bar(brake, INDUSTRIAL, 4).drums.empty());
    const OneBar odd = one_bar(brake, INDUSTRIAL, 5);
    EXPECT_EQ(odd.drums, frames_of(odd.s.ctx, 5, {4, 12}, d));
    EXPECT_TRUE(one_bar(brake, SOUL, 5).drums.empty());

    // A sub note on the Bass stem at every kick: industrial short and hard-driven at the
    // bass note; cold long and clean, a fifth up when the draw off the downbeat says so.
    struct Case {
        size_t style;
        uint64_t pattern;
        float beats, level, drive;
    };
    const Case cases[] = {{INDUSTRIAL, 0, 0.9f, 0.7f, 5.0f}, {INDUSTRIAL, 2, 0.9f, 0.7f, 5.0f},
                          {COLD, 0, 1.6f, 0.8f, 1.3f}, {COLD, 2, 1.6f, 0.8f, 1.3f}};
    int fifths = 0;
    for (const Case& c : cases) {
        for (uint32_t beat = 1; beat <= 3; ++beat) {
            for (const uint64_t b : {4u, 5u}) {
                LoopSetup s = loop_for(empty_bank(), c.style, beat);
                s.plan.kick_pattern = &STYLES[c.style].kick_patterns[c.pattern];
                const Bar bar = bar_of(s, b);
                LoopSetup want = loop_for(empty_bank(), c.style, beat);
                Random r = s.ctx.random;
                drum_bar(s.ctx, s.plan, bar);
                const float first = bar.odd() ? 16.0f : 0.0f;
                for (uint8_t j = 0; j < s.plan.kick_pattern->count; ++j) {
                    const float p = s.plan.kick_pattern->steps[j];
                    if (p < first || p >= first + 16.0f) continue;
                    r.next_unit();
                    const bool fifth = c.style == COLD && int(p) % 16 != 0 && r.next_index(3) == 2;
                    fifths += fifth;
                    sub_voice(want.ctx, bar.bass_note + (fifth ? 7.0f : 0.0f), step_frame(s.ctx, b, p - first),
                              c.beats * s.ctx.seconds_per_beat, c.level, c.drive);
                }
                ASSERT_EQ(rendered(s.ctx).stems[BASS], rendered(want.ctx).stems[BASS])
                    << c.style << " beat " << beat << " bar " << b;
            }
        }
    }
    EXPECT_GT(fifths, 0);
    for (size_t style : {SOUL, ORCHESTRA, STADIUM, MAXIMAL, GOSPEL}) {
        const OneBar r = one_bar(empty_bank(), style, 4);
        EXPECT_TRUE(bar_onsets(r.s, 4, BASS).empty());
    }
}

TEST(Drums, ColdFifthDrawsOnlyOffTheDownbeat) {
    struct Case {
        uint64_t pattern;  // of "cold": {0,3,16,19}, {0,6,16,22,25}, {0,3,6,16,22}
        uint64_t bar;
        int draws;  // velocities + offsets + two backbeats
    };
    // Pattern 1 in bar 5 has kicks at 16, 22 and 25: three velocities, two fifth draws because 16
    // is the downbeat, and two backbeats, 7 in all.
    const Case cases[] = {{0, 4, 2 + 1 + 2}, {0, 5, 2 + 1 + 2}, {1, 5, 3 + 2 + 2}, {2, 4, 3 + 2 + 2}};
    for (const Case& c : cases) {
        LoopSetup s = loop_for(full_bank(), COLD);
        s.plan.kick_pattern = &STYLES[COLD].kick_patterns[c.pattern];
        const uint32_t before = s.ctx.random.state;
        drum_bar(s.ctx, s.plan, bar_of(s, c.bar));
        EXPECT_EQ(draws_between(before, s.ctx.random.state), c.draws) << c.pattern << " " << c.bar;
    }
    // "boom" replaces the kick: only booms in the Drums stem, on the kick frames.
    const Bank bank = probe({{"kick", 2}, {"boom", 1}});
    // Both names are in the bank, so the choice between them is the style's and not forced by a
    // missing sound.
    const OneBar r = one_bar(bank, COLD, 4);
    EXPECT_EQ(r.drums, r.s.ctx.kick_frames);
}

TEST(Drums, HatsStrideOpenHatAndShaker) {
    const Bank hats = probe({{"hat", 1}});
    const Bank ohat = probe({{"ohat", 1}});
    const Bank shk = probe({{"shk", 1}});
    struct Case {
        uint64_t bar;
        float hat_draw;
        std::vector<float> hat_steps;
        bool open_hat, shaker;
    };
    const std::vector<Case> cases = {
        {4, 0.2f, {0, 2, 4, 6, 8, 10, 12, 14}, false, false},
        {5, 0.2f, {0, 2, 4, 6, 8, 10, 12}, true, false},
        {5, 0.7f, {0, 4, 8, 12}, false, false},
        {4, 0.5f, {0, 4, 8, 12}, false, false},
        {13, 0.7f, {0, 2, 4, 6, 8, 10, 12}, true, true},
        {12, 0.7f, {0, 2, 4, 6, 8, 10, 12, 14}, false, true},
        {21, 0.9f, {0, 4, 8, 12}, false, false},
    };
    for (size_t style : {SOUL, ORCHESTRA, STADIUM, MAXIMAL, GOSPEL}) {
        for (const Case& c : cases) {
            const OneBar h = one_bar(hats, style, c.bar, c.hat_draw);
            std::vector<uint64_t> want;
            for (float st : c.hat_steps) want.push_back(step_frame(h.s.ctx, c.bar, st));
            ASSERT_EQ(h.drums, want) << style << " bar " << c.bar;
            // Accent 0.34 on the beat eighths, 0.22 between, times a velocity in [0.94, 1.06).
            for (size_t j = 0; j < want.size(); ++j) {
                const float accent = int(c.hat_steps[j]) % 4 == 0 ? 0.34f : 0.22f;
                const float right = h.out.stems[DRUMS][2 * want[j] + 1];
                EXPECT_GE(right, 0.94f * accent * 0.9999f);
                EXPECT_LT(right, 1.06f * accent);
                EXPECT_EQ(h.out.stems[DRUMS][2 * want[j]], right * 0.85f);  // pan 0.15
            }
            const OneBar o = one_bar(ohat, style, c.bar, c.hat_draw);
            EXPECT_EQ(o.drums.size(), c.open_hat ? 1u : 0u) << style << " bar " << c.bar;
            if (c.open_hat) {
                EXPECT_EQ(o.drums[0], step_frame(o.s.ctx, c.bar, 14));
            }
            const OneBar k = one_bar(shk, style, c.bar, c.hat_draw);
            EXPECT_EQ(k.drums.size(), c.shaker ? 8u : 0u) << style << " bar " << c.bar;
            if (c.shaker) {
                EXPECT_EQ(k.drums, frames_of(k.s.ctx, c.bar, {1, 3, 5, 7, 9, 11, 13, 15}));
            }
        }
    }
}

TEST(Drums, IndustrialHookHatsAndColdTimpani) {
    const Bank hats = probe({{"hat", 1}, {"ohat", 1}, {"shk", 1}});
    for (const uint64_t b : {4u, 5u, 20u, 21u}) EXPECT_TRUE(one_bar(hats, INDUSTRIAL, b, 0.0f).drums.empty()) << b;
    for (const uint64_t b : {12u, 13u}) {
        const OneBar r = one_bar(hats, INDUSTRIAL, b, 0.9f);
        EXPECT_EQ(r.drums, frames_of(r.s.ctx, b, {0, 2, 4, 6, 8, 10, 12, 14})) << b;
    }
    for (const uint64_t b : {4u, 12u, 13u}) EXPECT_TRUE(one_bar(hats, COLD, b).drums.empty()) << b;

    const Bank timp = probe({{"timp", 3}});
    EXPECT_TRUE(one_bar(timp, COLD, 4).drums.empty());
    const OneBar r = one_bar(timp, COLD, 5);
    ASSERT_EQ(r.drums, frames_of(r.s.ctx, 5, {8, 10, 11, 14}));
    // Variants 1, 2, 3, then the first again; panned left, right, left, right.
    const auto& stem = r.out.stems[DRUMS];
    const float unit = stem[2 * r.drums[0]];
    const float variant[4] = {1, 2, 3, 1};
    for (size_t i = 0; i < 4; ++i) {
        const float l = stem[2 * r.drums[i]], rr = stem[2 * r.drums[i] + 1];
        EXPECT_FLOAT_EQ(std::max(l, rr), unit * variant[i]) << i;
        EXPECT_FLOAT_EQ(std::min(l, rr), 0.5f * unit * variant[i]) << i;
        EXPECT_EQ(l > rr, i % 2 == 0) << i;
    }
    EXPECT_TRUE(one_bar(timp, SOUL, 5).drums.empty());
}

TEST(Drums, GhostSnareFillsAndCrashes) {
    const Bank snare = probe({{"snare", 2}});
    const uint64_t d = sat_u64(0.004f * RATE);
    // Ghost on step 7, swung and not laid back, for the styles that have it, when the draw allows.
    for (size_t style = 0; style < STYLE_COUNT; ++style) {
        // Stadium, cold and industrial have no ghost snare, whatever the draw.
        const bool has_ghost = style == SOUL || style == GOSPEL || style == MAXIMAL || style == ORCHESTRA;
        // 0.59 and 0.6 sit on either side of the limit: the ghost needs a draw below 0.6.
        for (const float draw : {0.1f, 0.59f, 0.6f}) {
            const OneBar r = one_bar(snare, style, 12, 0.0f, draw);
            auto want = frames_of(r.s.ctx, 12, {4, 12}, d);
            // Inserted between the two backbeats to keep the frames rising, and without the
            // 16-frame delay they carry.
            if (has_ghost && draw < 0.6f) want.insert(want.begin() + 1, step_frame(r.s.ctx, 12, 7));
            EXPECT_EQ(r.drums, want) << style << " " << draw;
        }
    }
    // Fills in bars 7 and 15 on steps 13, 14, 15, except "cold".
    for (size_t style = 0; style < STYLE_COUNT; ++style) {
        for (const uint64_t b : {6u, 7u, 15u, 21u}) {
            const OneBar r = one_bar(snare, style, b);
            std::vector<uint64_t> want;
            // Outside the hook gospel has no backbeat snare, yet its fill still uses the snare, so
            // bar 7 expects three hits and bar 15 five.
            if (style != GOSPEL || r.bar.hook()) want = frames_of(r.s.ctx, b, {4, 12}, d);
            // Among the bars tested this picks 7 and 15; bars 6 and 21 show that the others have
            // no fill.
            if (style != COLD && b % 8 == 7) {
                for (float st : {13.0f, 14.0f, 15.0f}) want.push_back(step_frame(r.s.ctx, b, st));
            }
            EXPECT_EQ(r.drums, want) << style << " bar " << b;
        }
    }
    // Crash at the first frame of bars 4 and 12 only.
    const Bank crash = probe({{"crash", 1}});
    for (size_t style = 0; style < STYLE_COUNT; ++style) {
        for (uint64_t b = 4; b < 22; ++b) {
            const OneBar r = one_bar(crash, style, b);
            // Bar 4 is the first with drums and bar 12 the first of the hook. Each bar runs on a
            // fresh loop, so no earlier crash can ring into it.
            if (b == 4 || b == 12)
                EXPECT_EQ(r.drums, (std::vector<uint64_t>{bar_start(r.s.ctx, b)})) << style << " " << b;
            else
                EXPECT_TRUE(r.drums.empty()) << style << " " << b;
        }
    }
}

TEST(Drums, BuiltInBankLoopsDrawAsListed) {
    // One loop of each style on the built-in bank: every kick recorded and the drum pass
    // drawing exactly the listed draws, bar after bar. Neither count depends on the rate.
    for (size_t style = 0; style < STYLE_COUNT; ++style) {
        LoopSetup s = setup_loop(builtin_bank(), style, 1, std::nullopt, RATE);
        int draws = 0, listed = 0;
        size_t kicks = 0;
        for (uint64_t b = 4; b < 22; ++b) {
            const Bar bar = bar_of(s, b);
            const uint32_t before = s.ctx.random.state;
            drum_bar(s.ctx, s.plan, bar);
            draws += draws_between(before, s.ctx.random.state);
            listed += listed_draws(s.plan, bar);
            for (uint8_t j = 0; j < s.plan.kick_pattern->count; ++j) {
                const float p = s.plan.kick_pattern->steps[j];
                // Counts the pattern steps belonging to this bar's half: below 16 in even bars,
                // the rest in odd ones.
                kicks += (bar.odd() ? p >= 16.0f : p < 16.0f) ? 1 : 0;
            }
        }
        EXPECT_EQ(s.ctx.kick_frames.size(), kicks) << style;
        EXPECT_EQ(draws, listed) << style;
        // Stores the counts with the test's results under the style's text id, so they can be read
        // there even when the test passes.
        RecordProperty(std::string(STYLES[style].text_id),
                       "kicks " + std::to_string(s.ctx.kick_frames.size()) + ", draws " + std::to_string(draws));
    }
}
