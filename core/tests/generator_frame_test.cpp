#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "compose/grid.hpp"
#include "compose/loop_plan.hpp"
#include "korva/generator.hpp"
#include "korva/styles.hpp"

using namespace korva;

namespace {

// A bank with nine silent "chop" entries, like the built-in one.
const Bank& chop_bank() {
    static const Bank bank = [] {
        std::vector<Recording> sounds;
        for (uint64_t i = 0; i < 9; ++i) sounds.push_back({"chop", 64.0f, i * 10, 10});
        return Bank(std::vector<float>(90, 0.0f), std::move(sounds));
    }();
    return bank;
}

const Bank& empty_bank() {
    static const Bank bank(std::vector<float>{}, {});
    return bank;
}

}  // namespace

TEST(GeneratorFrame, WorkedExampleSoulBeatOne) {
    // Seed 9, then the setup draws one by one.
    Random r{9};
    // Eight draws are thrown away as warm-up. Seed 9 is what style 0, beat 1 gives: (0 * 7919 + 1)
    // * 0x9E3779B1 with its low bit cleared is 0x9E3779B0, and xor with 0x9E3779B9 leaves 9.
    for (int i = 0; i < 8; ++i) r.next_u32();
    EXPECT_FLOAT_EQ(r.next_unit(), 0.7112974f);
    EXPECT_FLOAT_EQ(r.next_unit(), 0.8648645f);

    LoopSetup s = setup_loop(chop_bank(), 0, 1, std::nullopt, 48000.0f);
    EXPECT_EQ(s.plan.tempo, 89.0f);
    EXPECT_EQ(s.plan.transpose, 7);
    EXPECT_EQ(s.plan.progression, (std::array<uint8_t, 4>{2, 5, 1, 0}));
    EXPECT_EQ(s.plan.chord_rate, 0u);
    EXPECT_EQ(s.plan.kick_variant, 0u);
    EXPECT_EQ(s.plan.snare_variant, 1u);
    EXPECT_EQ(s.plan.kick_pattern_index, 3u);
    EXPECT_FLOAT_EQ(s.plan.ghost_draw, 0.3140481f);
    EXPECT_FLOAT_EQ(s.plan.hat_draw, 0.1347296f);
    EXPECT_EQ(s.plan.chop_order, (std::array<uint64_t, 4>{2, 3, 4, 5}));
    EXPECT_FLOAT_EQ(s.plan.voice_draw, 0.0652777f);
    EXPECT_EQ(s.ctx.random.state, 0x10B60AD2u);
    // 24 bars of 4 beats at 89 BPM last 96 * 60 / 89 seconds, which is 3106516.85 frames at 48
    // kHz, rounded to the nearest frame.
    EXPECT_EQ(s.ctx.frames, 3106517u);
    EXPECT_EQ(s.plan.delay, 192u);

    const RenderedLoop loop = make(chop_bank(), 0, 1, std::nullopt, 48000.0f, Finish::no);
    EXPECT_EQ(loop.frames, 3106517u);
    EXPECT_EQ(loop.bars, 24u);
    EXPECT_EQ(loop.key_text, "B minor");
    // Rows 2, 5, 1, 0 are Am7, D7, Gmaj7, Em7 untransposed; seven semitones up gives these names.
    EXPECT_EQ(loop.chord_text, "Em7 \xC2\xB7 A7 \xC2\xB7 Dmaj7 \xC2\xB7 Bm7");
    for (const auto& stem : loop.stems) EXPECT_EQ(stem.size(), 2u * 3106517u);
}

TEST(GeneratorFrame, FramesAndTempoClamps) {
    struct Case {
        std::optional<float> tempo;
        float rate;
        float want_tempo;
        uint64_t want_frames;
    };
    const Case cases[] = {
        {98.0f, 44100.0f, 98.0f, 2592000},
        {89.0f, 48000.0f, 89.0f, 3106517},
        {200.0f, 48000.0f, 180.0f, 1536000},
        {40.0f, 48000.0f, 60.0f, 4608000},
    };
    for (const Case& c : cases) {
        LoopSetup s = setup_loop(empty_bank(), 0, 1, c.tempo, c.rate);
        EXPECT_EQ(s.plan.tempo, c.want_tempo);
        EXPECT_EQ(s.ctx.frames, c.want_frames);
    }
    for (uint64_t style = 0; style < STYLE_COUNT; ++style) {
        for (uint32_t beat : {1u, 77u, 9999u}) {
            const float t = setup_loop(empty_bank(), style, beat, std::nullopt, 48000.0f).plan.tempo;
            EXPECT_EQ(t, std::round(t));
            EXPECT_GE(t, STYLES[style].tempo_min);
            EXPECT_LE(t, STYLES[style].tempo_max);
        }
    }
}

TEST(GeneratorFrame, TransposeStaysInsideTheStyleRange) {
    // Industrial's range starts below zero; every value of each range shows up over enough beats.
    for (uint64_t style = 0; style < STYLE_COUNT; ++style) {
        const StyleRow& row = STYLES[style];
        std::vector<bool> seen(row.transpose_max - row.transpose_min + 1, false);
        for (uint32_t beat = 1; beat <= 200; ++beat) {
            const int32_t t = setup_loop(empty_bank(), style, beat, 120.0f, 8000.0f).plan.transpose;
            ASSERT_GE(t, row.transpose_min) << style;
            ASSERT_LE(t, row.transpose_max) << style;
            seen[t - row.transpose_min] = true;
        }
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool x) { return x; })) << style;
    }
}

TEST(GeneratorFrame, AKeyReplacesOnlyTheTranspose) {
    // Every draw is still made, so all the rest of the plan and the random
    // state after the setup are the beat's own; a key the range holds keeps
    // the transpose inside it, and the beat's own key gives the beat itself.
    for (uint64_t style = 0; style < STYLE_COUNT; ++style) {
        const StyleRow& row = STYLES[style];
        for (uint32_t beat : {5u, 77u}) {
            const LoopSetup own = setup_loop(chop_bank(), style, beat, std::nullopt, 8000.0f);
            for (uint8_t k = 0; k < KEY_COUNT; ++k) {
                const LoopSetup s = setup_loop(chop_bank(), style, beat, std::nullopt, 8000.0f, MinorKey{k});
                const int32_t t = s.plan.transpose;
                EXPECT_EQ(key_tonic(t), k);
                EXPECT_LE(std::abs(2 * t - (row.transpose_min + row.transpose_max)), 12) << style << " " << t;
                bool in_range = false;
                for (int32_t r = row.transpose_min; r <= row.transpose_max; ++r) in_range |= key_tonic(r) == k;
                if (in_range) {
                    EXPECT_GE(t, row.transpose_min);
                    EXPECT_LE(t, row.transpose_max);
                }
                if (key_tonic(own.plan.transpose) == k) {
                    EXPECT_EQ(t, own.plan.transpose);
                }
                EXPECT_EQ(s.plan.tempo, own.plan.tempo);
                EXPECT_EQ(s.plan.progression, own.plan.progression);
                EXPECT_EQ(s.plan.chord_rate, own.plan.chord_rate);
                EXPECT_EQ(s.plan.kick_variant, own.plan.kick_variant);
                EXPECT_EQ(s.plan.snare_variant, own.plan.snare_variant);
                EXPECT_EQ(s.plan.kick_pattern_index, own.plan.kick_pattern_index);
                EXPECT_EQ(s.plan.ghost_draw, own.plan.ghost_draw);
                EXPECT_EQ(s.plan.hat_draw, own.plan.hat_draw);
                EXPECT_EQ(s.plan.chop_order, own.plan.chop_order);
                EXPECT_EQ(s.plan.voice_draw, own.plan.voice_draw);
                EXPECT_EQ(s.ctx.frames, own.ctx.frames);
                EXPECT_EQ(s.ctx.random.state, own.ctx.random.state);
            }
        }
    }
}

TEST(GeneratorFrame, BarFactsChordsAndBassNotes) {
    LoopSetup s = setup_loop(empty_bank(), 0, 1, std::nullopt, 8000.0f);
    // A copy with progression and transpose set by hand, so the expected notes don't hang on the
    // draws.
    LoopPlan plan = s.plan;
    plan.progression = {2, 5, 1, 0};  // Am7 D7 Gmaj7 Em7: roots 5, 10, 3, 0
    plan.transpose = 7;
    const Voicing start = {64.0f, 67.0f, 71.0f};
    // Bass note = root + 28 + transpose, an octave down above 38; 38 itself stays.
    const float bass[4] = {28.0f, 33.0f, 38.0f, 35.0f};
    for (uint32_t rate : {0u, 1u}) {
        plan.chord_rate = rate;
        for (uint64_t b = 0; b < BARS; ++b) {
            const Bar bar = bar_facts(s.ctx, plan, b, start);
            // chord_rate is a shift: 0 changes chord every bar, 1 every second bar. Bar 5 at rate
            // 1 gives 5 >> 1 = 2, the third chord.
            const size_t slot = (b >> rate) % 4;
            EXPECT_EQ(bar.chord_row, plan.progression[slot]) << "rate " << rate << " bar " << b;
            EXPECT_EQ(bar.bass_note, bass[slot]) << "rate " << rate << " bar " << b;
            EXPECT_EQ(bar.start, bar_start(s.ctx, b));
            EXPECT_EQ(bar.voicing, voice_bar(start, bar.chord_row, 7));
        }
    }
    struct Facts {
        uint64_t b;
        bool intro, verse, hook, drum, outro, odd;
    };
    // The bars sit at the section edges. Bars 20 and 21 belong to no named section but still have
    // drums.
    const Facts cases[] = {
        {0, true, false, false, false, false, false},  {3, true, false, false, false, false, true},
        {4, false, true, false, true, false, false},   {7, false, true, false, true, false, true},
        {11, false, true, false, true, false, true},   {12, false, false, true, true, false, false},
        {15, false, false, true, true, false, true},   {19, false, false, true, true, false, true},
        {20, false, false, false, true, false, false}, {21, false, false, false, true, false, true},
        {22, false, false, false, false, true, false}, {23, false, false, false, false, true, true},
    };
    for (const Facts& c : cases) {
        const Bar bar = bar_facts(s.ctx, plan, c.b, start);
        EXPECT_EQ((std::array<bool, 6>{bar.intro(), bar.verse(), bar.hook(), bar.drums(), bar.outro(), bar.odd()}),
                  (std::array<bool, 6>{c.intro, c.verse, c.hook, c.drum, c.outro, c.odd}))
            << "bar " << c.b;
    }
}

TEST(GeneratorFrame, OverrideAndRateChangeOnlyTiming) {
    LoopSetup a = setup_loop(chop_bank(), 2, 42, std::nullopt, 48000.0f);
    LoopSetup b = setup_loop(chop_bank(), 2, 42, 123.0f, 44100.0f);
    EXPECT_EQ(a.plan.transpose, b.plan.transpose);
    EXPECT_EQ(a.plan.progression, b.plan.progression);
    EXPECT_EQ(a.plan.kick_pattern_index, b.plan.kick_pattern_index);
    EXPECT_EQ(a.plan.chop_order, b.plan.chop_order);
    // Equal states mean both setups used the stream alike, so an override must still consume the
    // tempo draw.
    EXPECT_EQ(a.ctx.random.state, b.ctx.random.state);
}

TEST(GeneratorFrame, StylePastTheLastIsSoulFromAnotherSeed) {
    LoopSetup past = setup_loop(chop_bank(), STYLE_COUNT, 1, std::nullopt, 48000.0f);
    LoopSetup s0 = setup_loop(chop_bank(), 0, 1, std::nullopt, 48000.0f);
    EXPECT_EQ(past.plan.style->id, StyleId::soul);
    EXPECT_NE(past.ctx.random.state, s0.ctx.random.state);
    LoopSetup beat0 = setup_loop(chop_bank(), 0, 0, std::nullopt, 48000.0f);
    LoopSetup beat2 = setup_loop(chop_bank(), 0, 2, std::nullopt, 48000.0f);
    EXPECT_NE(beat0.ctx.random.state, beat2.ctx.random.state);
}

TEST(GeneratorFrame, ColdAndIndustrialSkipTheChordRateDraw) {
    // Same seed, with and without the chord-rate draw: every later draw of
    // cold comes one earlier in the stream.
    for (uint64_t style : {3u, 5u}) {
        LoopSetup s = setup_loop(chop_bank(), style, 5, std::nullopt, 48000.0f);
        EXPECT_EQ(s.plan.chord_rate, 1u);
        Random r{0};
        {
            uint32_t seed = (static_cast<uint32_t>(style) * 7919u + 5u) * 0x9E3779B1u;
            // Clearing the low bit and then xoring with an odd constant makes the state odd, so it
            // can't be zero for any style and beat.
            r.state = (seed & ~1u) ^ 0x9E3779B9u;
        }
        for (int i = 0; i < 8 + 3; ++i) r.next_u32();  // warm-up, tempo, transpose, progression
        // The twelfth draw is the kick coin here; in styles that draw a chord rate, that draw
        // comes first.
        EXPECT_EQ(s.plan.kick_variant, r.next_coin());
    }
}

TEST(GeneratorFrame, NoChopsGivesOrderZero) {
    LoopSetup s = setup_loop(empty_bank(), 0, 1, std::nullopt, 48000.0f);
    EXPECT_EQ(s.plan.chop_order, (std::array<uint64_t, 4>{0, 0, 0, 0}));
    // Rendering must also get through without any chops and still deliver full-length stems, two
    // floats per frame.
    const RenderedLoop loop = make(empty_bank(), 0, 1, std::nullopt, 8000.0f);
    EXPECT_EQ(loop.stems[0].size(), 2 * loop.frames);
}

TEST(GeneratorFrame, KeyTexts) {
    // Negative transposes wrap around the octave: three semitones below E is C#.
    EXPECT_EQ(key_text(-3), "C# minor");
    EXPECT_EQ(key_text(7), "B minor");
    EXPECT_EQ(key_text(0), "E minor");
}

TEST(Grid, SwingMovesOddStepsOnly) {
    const Bank& bank = empty_bank();
    Composer ctx(bank, 1000000, 48000.0f, 60.0f / 89.0f, 0.57f, 1);
    EXPECT_EQ(bar_start(ctx, 0), 0u);
    EXPECT_EQ(step_frame(ctx, 1, 0.0f), bar_start(ctx, 1));
    // 0.14 of a step late on odd steps.
    const float spb = 60.0f / 89.0f;
    EXPECT_EQ(step_frame(ctx, 0, 7.0f), sat_u64((7.0f + 0.14000005f) * spb * 0.25f * 48000.0f));
    EXPECT_EQ(step_frame(ctx, 0, 6.0f), sat_u64(6.0f * spb * 0.25f * 48000.0f));
    // A fractional position swings by the step it lies in; beyond 16 it runs into the next bar.
    EXPECT_EQ(step_frame(ctx, 2, 7.5f), sat_u64(((7.5f + 32.0f) + 0.14000005f) * spb * 0.25f * 48000.0f));
    EXPECT_EQ(step_frame(ctx, 2, 6.5f), sat_u64((6.5f + 32.0f) * spb * 0.25f * 48000.0f));
    EXPECT_EQ(step_frame(ctx, 2, 17.0f), sat_u64(((17.0f + 32.0f) + 0.14000005f) * spb * 0.25f * 48000.0f));
}

TEST(Numeric, SaturatingFrames) {
    EXPECT_EQ(sat_u64(-1.0f), 0u);
    // A plain C++ cast of NaN, a negative whole number or a too large value to an unsigned integer
    // is undefined, hence the defined results here.
    EXPECT_EQ(sat_u64(std::nanf("")), 0u);
    EXPECT_EQ(sat_u64(2.9f), 2u);
    EXPECT_EQ(sat_u64(1e30f), UINT64_MAX);
    EXPECT_EQ(sat_u64(1e300), UINT64_MAX);
}
