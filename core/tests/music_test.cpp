#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "compose/grid.hpp"
#include "compose/music.hpp"
#include "rendered.hpp"

using namespace korva;

namespace {

struct Entry {
    std::string name;
    float pitch;
    uint64_t length;
};

// A hand-built bank. `dc` entries hold a constant 1.0, so a placed copy is
// non-zero exactly for as many frames as it lasts; the others hold a tone.
Bank make_bank(const std::vector<Entry>& entries, bool dc) {
    std::vector<float> samples;
    std::vector<Recording> sounds;
    for (size_t e = 0; e < entries.size(); ++e) {
        const uint64_t offset = samples.size();
        for (uint64_t j = 0; j < entries[e].length; ++j)
            samples.push_back(dc ? 1.0f : 0.2f + 0.4f * std::sin(0.05f * (1.0f + 0.1f * e) * j));
        sounds.push_back({entries[e].name, entries[e].pitch, offset, entries[e].length});
    }
    return Bank(std::move(samples), std::move(sounds));
}

const Bank& no_sounds() {
    static const Bank bank(std::vector<float>{}, {});
    return bank;
}

// Every name the bass and music play, a few recordings each.
const Bank& orchestra_pit() {
    static const Bank bank = [] {
        std::vector<Entry> e;
        for (float p : {30.0f, 45.0f}) e.push_back({"bass", p, 5000});
        for (float p : {40.0f, 55.0f, 70.0f, 85.0f}) e.push_back({"piano", p, 9000});
        for (const char* name : {"vln", "vsp", "cel", "harp", "tpt", "tbn", "organ"})
            for (float p : {45.0f, 60.0f, 75.0f}) e.push_back({name, p, 7000});
        for (uint64_t len : {3000u, 4000u, 5000u}) e.push_back({"timp", 0.0f, len});
        e.push_back({"anvil", 0.0f, 6000});
        return make_bank(e, false);
    }();
    return bank;
}

// "bass" recordings on every note from 20 to 60, each of its own length.
uint64_t bass_length(float pitch) { return 400 + 20 * static_cast<uint64_t>(pitch - 20.0f); }
const Bank& bass_ladder() {
    static const Bank bank = [] {
        std::vector<Entry> e;
        for (int p = 20; p <= 60; ++p) e.push_back({"bass", float(p), bass_length(float(p))});
        return make_bank(e, true);
    }();
    return bank;
}

struct Loop {
    Composer ctx;
    LoopPlan plan;
};

// A loop of `bars` bars at 120 bpm of the given style, random state `state`.
Loop loop_of(const Bank& bank, StyleId style, float sr, uint32_t state = 777, uint64_t bars = 24) {
    const StyleRow& row = STYLES[static_cast<size_t>(style)];
    const float spb = 0.5f;
    Loop l{Composer(bank, sat_u64(bars * 4 * spb * sr), sr, spb, row.swing, state), {}};
    l.plan.style = &row;
    l.plan.transpose = 2;
    l.plan.progression = {0, 4, 1, 5};
    l.plan.kick_pattern = &row.kick_patterns[static_cast<size_t>(style) % row.kick_pattern_count];
    return l;
}

std::vector<Bar> bars_of(const Loop& l) {
    std::vector<Bar> bars;
    Voicing previous = {64.0f, 67.0f, 71.0f};
    for (uint64_t b = 0; b < 24; ++b) {
        bars.push_back(bar_facts(l.ctx, l.plan, b, previous));
        previous = bars.back().voicing;
    }
    return bars;
}

uint32_t advanced(uint32_t state, int steps) {
    Random r{state};
    for (int i = 0; i < steps; ++i) r.next_u32();
    return r.state;
}

// Frames from `from` on that hold a non-zero sample, up to the first silent one.
uint64_t run_from(const std::vector<float>& stem, uint64_t from) {
    uint64_t f = from;
    while (2 * f < stem.size() && stem[2 * f] != 0.0f) ++f;
    return f - from;
}

}  // namespace

TEST(Music, DrawsPerBarOfEachStyle) {
    struct Case {
        StyleId style;
        std::vector<uint64_t> bars;
        int draws;
    };
    // saw_voice draws five a call.
    const Case cases[] = {
        {StyleId::soul, {0, 4, 12, 22}, 9},           {StyleId::orchestra, {0, 4, 12, 16, 22}, 8},
        {StyleId::stadium, {4, 11, 20, 22}, 18 * 5},  {StyleId::stadium, {0, 3, 12, 19}, 22 * 5},
        {StyleId::cold, {0, 4, 12, 23}, 3 * 5 + 1},   {StyleId::maximal, {0, 4, 20, 22}, 4},
        {StyleId::maximal, {12, 16, 19}, 4 + 5},      {StyleId::industrial, {0, 3}, 0},
        {StyleId::industrial, {4, 7, 12, 23}, 5 * 5}, {StyleId::gospel, {0, 4, 12, 22}, 6},
    };
    for (const Case& c : cases) {
        Loop l = loop_of(no_sounds(), c.style, 1000.0f);
        const std::vector<Bar> bars = bars_of(l);
        for (uint64_t b : c.bars) {
            const uint32_t before = l.ctx.random.state;
            music_bar(l.ctx, l.plan, bars[b]);
            EXPECT_EQ(l.ctx.random.state, advanced(before, c.draws))
                << STYLES[static_cast<size_t>(c.style)].text_id << " bar " << b;
        }
    }
}

TEST(Music, BassDrawsOnlyForOrnamentsAndTheStadiumSaw) {
    // Two draws at most per kick after step 8 (ornament, then fifth or octave),
    // none at or before it; stadium's saw layer adds five per kick.
    struct Case {
        StyleId style;
        uint64_t bar;
        std::vector<float> steps;  // the kicks of that bar
    };
    const Case cases[] = {
        {StyleId::soul, 4, {0, 7, 10}},                                          // pattern 0, 7, 10, 16, 26
        {StyleId::soul, 5, {0, 10}},         {StyleId::soul, 2, {}},             // no drum bar, no bass
        {StyleId::orchestra, 5, {0, 3, 10}},                                     // pattern 0, 3, 8, 16, 19, 26
        {StyleId::stadium, 4, {0, 8, 11}},                                       // pattern 0, 8, 11, 16, 24, 27
        {StyleId::stadium, 22, {}},          {StyleId::cold, 4, {}},             // the low end is the music's
        {StyleId::industrial, 12, {}},       {StyleId::gospel, 21, {0, 6, 10}},  // pattern 0, 10, 16, 22, 26
    };
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            Loop l = loop_of(no_sounds(), c.style, 1000.0f, seed);
            const Bar bar = bars_of(l)[c.bar];
            bass_bar(l.ctx, l.plan, bar);
            Random want{seed};
            for (float s : c.steps) {
                if (s > 8.0f && want.next_unit() < 0.35f) want.next_unit();
                if (c.style == StyleId::stadium)
                    for (int i = 0; i < 5; ++i) want.next_u32();
            }
            ASSERT_EQ(l.ctx.random.state, want.state)
                << STYLES[static_cast<size_t>(c.style)].text_id << " bar " << c.bar << " seed " << seed;
        }
    }
}

TEST(Music, ColdAndIndustrialLeaveTheBassStemEmpty) {
    for (StyleId id : {StyleId::cold, StyleId::industrial}) {
        Loop l = loop_of(orchestra_pit(), id, 4000.0f);
        for (const Bar& bar : bars_of(l)) bass_and_music_bar(l.ctx, l.plan, bar);
        const Rendered out = rendered(l.ctx);
        EXPECT_TRUE(std::all_of(out.stems[BASS].begin(), out.stems[BASS].end(), [](float x) { return x == 0.0f; }));
        EXPECT_FALSE(std::all_of(out.stems[MUSIC].begin(), out.stems[MUSIC].end(), [](float x) { return x == 0.0f; }));
    }
}

TEST(Music, OrnamentsStopAtNote45) {
    enum Ornament { none, fifth, octave };
    struct Case {
        float bass;
        Ornament ornament;
        float note;
    };
    const Case cases[] = {
        {36, none, 36},   {36, fifth, 43}, {36, octave, 36}, {33, octave, 45},
        {34, octave, 34}, {38, fifth, 45}, {25, octave, 37},
    };
    // A random state whose first draws give the wanted ornament.
    const auto seed_for = [](Ornament want) {
        for (uint32_t seed = 1;; ++seed) {
            Random r{seed};
            const bool ornament = r.next_unit() < 0.35f;
            const Ornament got = !ornament ? none : r.next_unit() < 0.5f ? fifth : octave;
            if (got == want) return seed;
        }
    };
    KickPattern one_kick;  // a single kick on step 10 of even bars
    one_kick.steps[0] = 10.0f;
    one_kick.count = 1;
    for (const Case& c : cases) {
        Loop l = loop_of(bass_ladder(), StyleId::soul, 16000.0f, seed_for(c.ornament), 6);
        l.plan.kick_pattern = &one_kick;
        Bar bar = bars_of(l)[4];
        bar.bass_note = c.bass;
        bass_bar(l.ctx, l.plan, bar);
        // At 16000 Hz a recording two steps to a frame lasts (length - 2) / 2 frames.
        const uint64_t start = step_frame(l.ctx, 4, 10.0f);
        const Rendered out = rendered(l.ctx);
        EXPECT_EQ(out.stems[BASS][2 * start - 2], 0.0f);
        EXPECT_EQ(run_from(out.stems[BASS], start), (bass_length(c.note) - 2) / 2)
            << "bass " << c.bass << " ornament " << c.ornament << " wants " << c.note;
    }
}

TEST(Music, PickupOnStep14OfEveryFourthBar) {
    KickPattern downbeats;  // one kick on the first step of every bar
    downbeats.steps = {0.0f, 16.0f};
    downbeats.count = 2;
    struct Case {
        int32_t root;
        float up;
    };
    // A whole tone up over Em7 and Am7 (roots 0 and 5), a minor third over the others.
    const Case cases[] = {{0, 2}, {5, 2}, {3, 3}, {7, 3}, {8, 3}, {10, 3}};
    for (const Case& c : cases) {
        for (uint64_t b : {6u, 7u}) {
            Loop l = loop_of(bass_ladder(), StyleId::soul, 16000.0f, 5, 8);
            l.plan.kick_pattern = &downbeats;
            Bar bar = bars_of(l)[b];
            bar.root = c.root;
            bar.bass_note = 30.0f;
            const uint32_t before = l.ctx.random.state;
            bass_bar(l.ctx, l.plan, bar);
            EXPECT_EQ(l.ctx.random.state, before);
            // Step 14 is on the straight grid even in a swung style.
            const uint64_t at = sat_u64((14.0f + 16.0f * float(b)) * 0.5f * 0.25f * 16000.0f);
            ASSERT_EQ(at, step_frame(l.ctx, b, 14.0f));
            const Rendered out = rendered(l.ctx);
            const uint64_t run = run_from(out.stems[BASS], at);
            if (b == 7) {
                EXPECT_EQ(out.stems[BASS][2 * at - 2], 0.0f);
                EXPECT_EQ(run, (bass_length(30.0f + c.up) - 2) / 2) << "root " << c.root;
            } else {
                EXPECT_EQ(run, 0u);
            }
        }
    }
}

TEST(Music, OrchestraIntroDrawsWithoutSpiccato) {
    // Only "vsp" in the bank: silent through the intro, yet eight draws a bar.
    const Bank spiccato = make_bank({{"vsp", 60.0f, 4000}, {"vsp", 72.0f, 4000}}, false);
    Loop l = loop_of(spiccato, StyleId::orchestra, 8000.0f, 31, 6);
    const std::vector<Bar> bars = bars_of(l);
    for (uint64_t b = 0; b < 4; ++b) {
        const uint32_t before = l.ctx.random.state;
        music_bar(l.ctx, l.plan, bars[b]);
        EXPECT_EQ(l.ctx.random.state, advanced(before, 8));
    }
    const std::vector<float> music = rendered(l.ctx).stems[MUSIC];
    EXPECT_TRUE(std::all_of(music.begin(), music.end(), [](float x) { return x == 0.0f; }));
    music_bar(l.ctx, l.plan, bars[4]);
    EXPECT_NE(rendered(l.ctx).stems[MUSIC][2 * step_frame(l.ctx, 4, 2.0f) + 1], 0.0f);
}

TEST(Music, IndustrialAnvilBars) {
    // A saw's first sample is 0, so the bar's first frame holds only the anvil.
    const Bank anvil = make_bank({{"anvil", 0.0f, 8000}}, true);
    Loop l = loop_of(anvil, StyleId::industrial, 8000.0f);
    std::vector<uint64_t> heard;
    for (const Bar& bar : bars_of(l)) {
        music_bar(l.ctx, l.plan, bar);
        if (rendered(l.ctx).stems[MUSIC][2 * bar.start] != 0.0f) heard.push_back(bar.b);
    }
    EXPECT_EQ(heard, (std::vector<uint64_t>{0, 1, 2, 3, 7, 11, 15, 19, 23}));
}

TEST(Music, TimpaniOnTheDrumsStem) {
    // Three "timp" recordings of different lengths tell the variants apart.
    const uint64_t lengths[3] = {2002, 3002, 4002};
    const Bank timp = make_bank({{"timp", 0, lengths[0]}, {"timp", 0, lengths[1]}, {"timp", 0, lengths[2]}}, true);
    struct Case {
        StyleId style;
        std::map<uint64_t, size_t> variants;  // bar -> recording
    };
    const Case cases[] = {
        {StyleId::orchestra, {{12, 0}, {16, 1}}},
        {StyleId::maximal, {{4, 2}, {6, 0}, {8, 1}, {10, 2}, {12, 0}, {14, 1}, {16, 2}, {18, 0}, {20, 1}, {22, 2}}},
    };
    for (const Case& c : cases) {
        Loop l = loop_of(timp, c.style, 16000.0f);
        std::map<uint64_t, size_t> heard;
        for (const Bar& bar : bars_of(l)) {
            music_bar(l.ctx, l.plan, bar);
            const uint64_t run = run_from(rendered(l.ctx).stems[DRUMS], bar.start);
            for (size_t v = 0; v < 3; ++v)
                if (run == (lengths[v] - 2) / 2) heard[bar.b] = v;
            if (run != 0 && !heard.count(bar.b)) ADD_FAILURE() << "bar " << bar.b << " run " << run;
        }
        EXPECT_EQ(heard, c.variants) << STYLES[static_cast<size_t>(c.style)].text_id;
        if (c.style == StyleId::orchestra) {  // no saws there: nothing but timpani in the bank
            const std::vector<float> music = rendered(l.ctx).stems[MUSIC];
            EXPECT_TRUE(std::all_of(music.begin(), music.end(), [](float x) { return x == 0.0f; }));
        }
    }
}
