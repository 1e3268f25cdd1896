#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "compose/synth_notes.hpp"
#include "korva/cr_math.hpp"
#include "korva/numeric.hpp"
#include "rendered.hpp"

using namespace korva;

namespace {

const Bank& no_sounds() {
    static const Bank bank(std::vector<float>{}, {});
    return bank;
}

Composer context(uint64_t frames, float sr) { return Composer(no_sounds(), frames, sr, 0.5f, 0.5f, 1); }

// Negative zero passes, NaN fails, and an empty vector counts as zero.
bool all_zero(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

// The voice written out step by step, as a check on the exact arithmetic.
std::vector<float> expected_mono(float sr, float note, float seconds, float level, float drive) {
    const float f0 = 440.0f * korva::math::exp2((note - 69.0f) / 12.0f);
    // The length is in whole frames: 0.25 s at 44100 Hz gives 11025.
    const uint64_t n = sat_u64(seconds * sr);
    std::vector<float> out(n);
    float phase = 0.0f;
    for (uint64_t i = 0; i < n; ++i) {
        const float t = float(i) / sr;
        // The pitch starts at 3.2 times the note and falls towards it with an 18 ms time constant.
        // The phase moves before the sine is read, so even sample 0 is one step in.
        phase = phase + (korva::math::exp(t / -0.018f) * 2.2f + 1.0f) * f0 / sr;
        phase = phase - floorf(phase);
        const float a = std::min(t / 0.002f, 1.0f);
        // The release covers the last 30 ms, 1323 frames at 44100 Hz. A note of 441 frames
        // therefore starts at a third of full level.
        const float r = std::min(float(n - i) / (0.03f * sr), 1.0f);
        // The decay scales with the note, so any length ends near exp(-2), about 0.135.
        const float d = korva::math::exp(-2.0f * t / seconds);
        out[i] = korva::math::tanh(korva::math::sin(2.0f * 3.14159265f * phase) * (a * (r * d)) * drive) / std::min(drive, 1.6f) * level;
    }
    return out;
}

// Looks at the left channel only and counts zero as positive. It starts at from + 1 because each
// step also reads the frame before.
int zero_crossings(const std::vector<float>& stem, uint64_t from, uint64_t to) {
    int count = 0;
    for (uint64_t k = from + 1; k < to; ++k)
        if ((stem[2 * (k - 1)] < 0.0f) != (stem[2 * k] < 0.0f)) ++count;
    return count;
}

}  // namespace

TEST(SubVoice, MatchesTheVoiceSampleForSample) {
    struct Case {
        float note, seconds, level, drive;
    };
    // A long swept note, and one shorter than the release (released from its first sample).
    const Case cases[] = {{40.0f, 0.25f, 0.8f, 1.3f}, {52.5f, 0.01f, 0.7f, 5.0f}, {30.0f, 0.1f, 1.0f, 1.2f}};
    for (const Case& c : cases) {
        Composer ctx = context(20000, 44100.0f);
        sub_voice(ctx, c.note, 100, c.seconds, c.level, c.drive);
        const Rendered out = rendered(ctx);
        const std::vector<float> want = expected_mono(44100.0f, c.note, c.seconds, c.level, c.drive);
        const auto& bass = out.stems[BASS];
        for (uint64_t k = 0; k < ctx.frames; ++k) {
            const float w = (k >= 100 && k - 100 < want.size()) ? want[k - 100] : 0.0f;
            ASSERT_EQ(bass[2 * k], w) << "note " << c.note << " frame " << k;
            ASSERT_EQ(bass[2 * k + 1], w) << "note " << c.note << " frame " << k;
        }
        EXPECT_EQ(bass[200], 0.0f);  // the attack starts from silence
        EXPECT_TRUE(all_zero(out.stems[DRUMS]) && all_zero(out.stems[MUSIC]) && all_zero(out.stems[VOICE]));
        EXPECT_TRUE(all_zero(out.send));
    }
}

TEST(SubVoice, AddsNothingForEmptyOrLateNotes) {
    struct Case {
        uint64_t start;
        float seconds;
    };
    const float sr = 8000.0f;
    const Case cases[] = {
        {0, 0.0f},
        {0, -1.0f},
        {0, std::numeric_limits<float>::quiet_NaN()},
        {0, 0.9f / sr},  // under one frame
        {1000, 0.5f},    // at the loop end
        {5000, 0.5f},
        {std::numeric_limits<uint64_t>::max() - 3, 0.5f},
    };
    for (const Case& c : cases) {
        Composer ctx = context(1000, sr);
        sub_voice(ctx, 40.0f, c.start, c.seconds, 1.0f, 1.0f);
        const Rendered out = rendered(ctx);
        EXPECT_TRUE(all_zero(out.stems[BASS])) << c.start << " " << c.seconds;
    }
}

TEST(SubVoice, CutAtLoopEndWithoutWrapping) {
    Composer whole = context(5000, 8000.0f);
    Composer cut = context(1000, 8000.0f);
    sub_voice(whole, 40.0f, 800, 0.5f, 1.0f, 1.3f);
    const Rendered whole_out = rendered(whole);
    sub_voice(cut, 40.0f, 800, 0.5f, 1.0f, 1.3f);
    const Rendered cut_out = rendered(cut);
    for (uint64_t i = 0; i < 2 * 1000; ++i) ASSERT_EQ(cut_out.stems[BASS][i], whole_out.stems[BASS][i]) << i;
    EXPECT_TRUE(
        std::all_of(cut_out.stems[BASS].begin(), cut_out.stems[BASS].begin() + 1600, [](float x) { return x == 0; }));
}

TEST(SubVoice, OverlappingNotesAdd) {
    Composer once = context(4000, 8000.0f);
    Composer twice = context(4000, 8000.0f);
    sub_voice(once, 45.0f, 10, 0.3f, 0.9f, 2.0f);
    const Rendered once_out = rendered(once);
    sub_voice(twice, 45.0f, 10, 0.3f, 0.9f, 2.0f);
    sub_voice(twice, 45.0f, 10, 0.3f, 0.9f, 2.0f);
    const Rendered twice_out = rendered(twice);
    for (size_t i = 0; i < once_out.stems[BASS].size(); ++i)
        ASSERT_EQ(twice_out.stems[BASS][i], 2.0f * once_out.stems[BASS][i]);
}

TEST(SubVoice, DriveCompensationBoundsThePeak) {
    struct Case {
        float drive, ceiling;
    };
    // Heavy drive saturates towards 1 / 1.6; a light drive is divided by itself.
    const Case cases[] = {{5.0f, 1.0f / 1.6f}, {1.2f, tanhf(1.2f) / 1.2f}};
    for (const Case& c : cases) {
        Composer ctx = context(48000, 48000.0f);
        sub_voice(ctx, 45.0f, 0, 1.0f, 0.5f, c.drive);
        const Rendered out = rendered(ctx);
        float peak = 0.0f;
        for (float x : out.stems[BASS]) peak = std::max(peak, std::fabs(x));
        EXPECT_LE(peak, 0.5f * c.ceiling * 1.000001f) << c.drive;
        EXPECT_GT(peak, 0.5f * c.ceiling * 0.97f) << c.drive;
    }
}

TEST(SubVoice, PitchFallsFromAboveToTheNote) {
    // 440 Hz: about 880 zero crossings a second once the sweep has passed; the first
    // 18 ms run at an average of about 2.4 times the note.
    Composer ctx = context(96000, 48000.0f);
    sub_voice(ctx, 69.0f, 0, 2.0f, 1.0f, 1.0f);
    const Rendered out = rendered(ctx);
    const auto& bass = out.stems[BASS];
    EXPECT_NEAR(zero_crossings(bass, 24000, 72000), 880, 2);
    const int early = zero_crossings(bass, 0, 864);
    EXPECT_GE(early, 34);
    EXPECT_LE(early, 40);
}
