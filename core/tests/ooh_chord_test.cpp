#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "compose/ooh_chord.hpp"
#include "korva/numeric.hpp"
#include "rendered.hpp"
#include "stem_bursts.hpp"

using namespace korva;
using korva::test::Burst;
using korva::test::bursts;

namespace {

constexpr float RATE = 8000.0f;
constexpr float SPB = 0.5f;
constexpr uint64_t FRAMES = 40000;  // two and a half bars at 120 bpm
constexpr size_t OOH_SAMPLES = 2002;

// Two "ooh" recordings around each note of the chord 60, 64, 67, a little
// below and a little above, so that each layer's nearest recording is a
// different one. Only entry `loud` carries sound (a constant level); the rest
// are silent, so the Voice stem shows that one layer alone.
Bank layer_bank(size_t loud) {
    const float pitches[] = {59.9f, 60.1f, 63.9f, 64.1f, 66.9f, 67.1f};
    std::vector<float> samples;
    std::vector<Recording> sounds;
    for (size_t i = 0; i < std::size(pitches); ++i) {
        sounds.push_back({"ooh", pitches[i], samples.size(), OOH_SAMPLES});
        samples.insert(samples.end(), OOH_SAMPLES, i == loud ? 1.0f : 0.0f);
    }
    return Bank(std::move(samples), std::move(sounds));
}

bool silent(const std::vector<float>& buffer) {
    for (float x : buffer)
        if (x != 0.0f) return false;
    return true;
}

}  // namespace

TEST(OohChord, EachLayerHasItsPanStrumAndOwnRecording) {
    struct Case {
        size_t loud;  // bank entry that sounds
        uint64_t k;   // note position in the chord
        float pan;    // the layer's pan
        float offset; // the layer's detune
    };
    const Case cases[] = {
        {0, 0, -0.35f, -0.07f}, {1, 0, 0.35f, 0.06f},  {2, 1, -0.525f, -0.07f},
        {3, 1, 0.525f, 0.06f},  {4, 2, -0.7f, -0.07f}, {5, 2, 0.7f, 0.06f},
    };
    const Voicing chord = {60.0f, 64.0f, 67.0f};
    const uint64_t bar = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loud);
        const Bank bank = layer_bank(c.loud);
        Composer ctx(bank, FRAMES, RATE, SPB, 0.57f, 1);
        ooh_chord(chord, bar, ctx, 0.5f, 0.0f, 0.25f);
        const Rendered out = rendered(ctx);

        // Struck on the bar's start and middle, each later note 130 frames on.
        const std::vector<Burst> got = bursts(out.stems[VOICE]);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].start, sat_u64(16.0f * SPB * 0.25f * RATE) + 130 * c.k);
        EXPECT_EQ(got[1].start, sat_u64(24.0f * SPB * 0.25f * RATE) + 130 * c.k);

        // Retuned from its own recording to the detuned note.
        const float semitones = chord[c.k] + c.offset - bank.sounds[c.loud].pitch;
        const float step = exp2f(semitones / 12.0f) * 32000.0f / RATE;
        const uint64_t frames = sat_u64((static_cast<float>(OOH_SAMPLES) - 2.0f) / step);
        EXPECT_EQ(got[0].frames, frames);
        EXPECT_EQ(got[1].frames, frames);

        // Level 0.5 and the pan law (the far side loses |pan|); the first
        // frame shows the 7000 Hz low-pass, two stages on a step.
        const std::vector<float>& v = out.stems[VOICE];
        const float left = 0.5f * std::min(1.0f - c.pan, 1.0f), right = 0.5f * std::min(1.0f + c.pan, 1.0f);
        const float a = 1.0f - expf(-6.2831855f * 7000.0f / RATE);
        const uint64_t first = got[0].start, later = got[0].start + 100;
        EXPECT_NEAR(v[2 * first], a * a * left, 1e-6f);
        EXPECT_NEAR(v[2 * first + 1], a * a * right, 1e-6f);
        EXPECT_NEAR(v[2 * later], left, 1e-6f);
        EXPECT_NEAR(v[2 * later + 1], right, 1e-6f);
        EXPECT_NEAR(out.send[2 * later], 0.25f * left, 1e-6f);
        for (size_t s : {DRUMS, BASS, MUSIC}) EXPECT_TRUE(silent(out.stems[s]));
    }
}

TEST(OohChord, ShiftMovesEveryNote) {
    // An octave up from one recording an octave below: the layer plays at
    // twice the speed of its recording plus its detune.
    std::vector<Recording> sounds = {{"ooh", 48.0f, 0, OOH_SAMPLES}};
    const Bank bank(std::vector<float>(OOH_SAMPLES, 1.0f), std::move(sounds));
    Composer ctx(bank, FRAMES, RATE, SPB, 0.5f, 1);
    ooh_chord({48.0f}, 0, ctx, 1.0f, 12.0f, 0.0f);
    const Rendered out = rendered(ctx);
    const std::vector<Burst> got = bursts(out.stems[VOICE]);
    ASSERT_EQ(got.size(), 2u);
    // Both layers sound together; the flat one lasts longer.
    const float target = 48.0f + 12.0f + -0.07f;
    const float flat = exp2f((target - 48.0f) / 12.0f) * 32000.0f / RATE;
    EXPECT_EQ(got[0].frames, sat_u64((static_cast<float>(OOH_SAMPLES) - 2.0f) / flat));
    EXPECT_TRUE(silent(out.send));
}

TEST(OohChord, LongRecordingsStopAfterTwoBeats) {
    const uint64_t samples = 100000;
    std::vector<Recording> sounds = {{"ooh", 60.0f, 0, samples}};
    const Bank bank(std::vector<float>(samples, 1.0f), std::move(sounds));
    Composer ctx(bank, FRAMES, RATE, SPB, 0.5f, 1);
    ooh_chord({60.0f}, 0, ctx, 1.0f, 0.0f, 0.0f);
    const Rendered out = rendered(ctx);
    // The first strike ends just as the second begins.
    const uint64_t two_beats = sat_u64(2.0f * SPB * RATE);
    const std::vector<float>& v = out.stems[VOICE];
    EXPECT_EQ(bursts(v).size(), 1u);
    EXPECT_EQ(bursts(v)[0].frames, 2 * two_beats);
}

TEST(OohChord, NothingToPlace) {
    const Bank with_ooh = layer_bank(0);
    const Bank without(std::vector<float>(OOH_SAMPLES, 1.0f), {{"chop", 64.0f, 0, OOH_SAMPLES}});
    struct Case {
        const Bank* bank;
        Voicing notes;
        uint64_t bar;
    };
    const Case cases[] = {
        {&with_ooh, {}, 0},                    // empty chord
        {&without, {60.0f, 64.0f, 67.0f}, 0},  // no choir recordings
        {&with_ooh, {60.0f}, 3},               // strikes at or past the loop end
    };
    for (const Case& c : cases) {
        Composer ctx(*c.bank, FRAMES, RATE, SPB, 0.5f, 1);
        ooh_chord(c.notes, c.bar, ctx, 1.0f, 0.0f, 0.5f);
        const Rendered out = rendered(ctx);
        EXPECT_TRUE(silent(out.stems[VOICE]));
        EXPECT_TRUE(silent(out.send));
    }
}
