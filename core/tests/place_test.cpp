#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "compose/placing.hpp"
#include "render/place.hpp"
#include "rendered.hpp"

using namespace korva;

namespace {

// Samples that are easy to tell apart: a small, uneven waveform.
std::vector<float> wiggle(uint64_t n, float scale = 1.0f) {
    std::vector<float> v(n);
    for (uint64_t j = 0; j < n; ++j) v[j] = scale * (float((j * 37) % 23) / 23.0f - 0.4f);
    return v;
}

// One sound spanning the whole sample list.
Bank one_sound(std::vector<float> samples, std::string name = "hit", float pitch = 0.0f) {
    const uint64_t n = samples.size();
    return Bank(std::move(samples), {{std::move(name), pitch, 0, n}});
}

// Constant-valued entries (value i + 1 for entry i) with the given names and pitches.
struct Entry {
    const char* name;
    float pitch;
    uint64_t length;
};
Bank constant_entries(std::initializer_list<Entry> entries) {
    std::vector<float> samples;
    std::vector<Recording> sounds;
    float value = 1.0f;
    for (const Entry& e : entries) {
        sounds.push_back({e.name, e.pitch, samples.size(), e.length});
        samples.insert(samples.end(), e.length, value);
        value += 1.0f;
    }
    return Bank(std::move(samples), std::move(sounds));
}

Composer context(const Bank& bank, uint64_t frames, float sr) { return Composer(bank, frames, sr, 0.5f, 0.5f, 1); }

float left_at(const Rendered& out, uint64_t f, size_t stem = DRUMS) { return out.stems[stem][2 * f]; }
float right_at(const Rendered& out, uint64_t f, size_t stem = DRUMS) { return out.stems[stem][2 * f + 1]; }

uint64_t sounding_frames(const Rendered& out, size_t stem) {
    uint64_t last = 0;
    for (uint64_t f = 0; 2 * f < out.stems[stem].size(); ++f)
        if (out.stems[stem][2 * f] != 0.0f) last = f + 1;
    return last;
}

bool all_zero(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

}  // namespace

TEST(Place, UntransposedAtBankRateCopiesSamplesWithFade) {
    // At 32000 Hz one frame is one bank sample. Planned frames = length - 2; the fade
    // is 20 ms (640 frames) for the long sound and half the sound for the short one.
    struct Case {
        uint64_t length;
        float fade;
    };
    for (const Case c : {Case{100, 49.0f}, Case{3000, 640.0f}}) {
        const Bank bank = one_sound(wiggle(c.length));
        Composer ctx = context(bank, 4000, 32000.0f);
        place(ctx, BASS, 0, c.length, 0.0f, 10,
              {.seconds = 5.0f, .gain = 0.5f, .pan = 0.0f, .send = 0.0f, .cutoff = 15000.0f});
        const Rendered out = rendered(ctx);
        const uint64_t n = c.length - 2;
        for (uint64_t f = 0; f < ctx.frames; ++f) {
            float want = 0.0f;
            if (f >= 10 && f - 10 < n) {
                const uint64_t k = f - 10;
                const float g = std::min(float(n - k) / c.fade, 1.0f);
                want = bank.samples[k] * g * 0.5f;
            }
            ASSERT_EQ(left_at(out, f, BASS), want) << "length " << c.length << " frame " << f;
            ASSERT_EQ(right_at(out, f, BASS), want) << "length " << c.length << " frame " << f;
        }
        // Full level right up to the fade, then down to 1/F at the last frame.
        const uint64_t fade_start = n - uint64_t(c.fade);
        EXPECT_EQ(left_at(out, 10 + fade_start, BASS), bank.samples[fade_start] * 0.5f);
        EXPECT_TRUE(all_zero(out.stems[DRUMS]) && all_zero(out.send));
    }
}

TEST(Place, OctaveUpDoublesTheStep) {
    const Bank bank = one_sound(wiggle(100));
    Composer ctx = context(bank, 400, 32000.0f);
    place(ctx, DRUMS, 0, 100, 12.0f, 0, {.seconds = 5.0f, .gain = 1.0f, .pan = 0.0f, .send = 0.0f, .cutoff = 20000.0f});
    const Rendered out = rendered(ctx);
    // 49 planned frames, each reading every second sample; fade over the second half.
    EXPECT_EQ(sounding_frames(out, DRUMS), 49u);
    for (uint64_t k = 0; k < 49; ++k) {
        const float g = std::min(float(49 - k) / 24.5f, 1.0f);
        ASSERT_EQ(left_at(out, k), bank.samples[2 * k] * g) << k;
    }
}

TEST(Place, InterpolatesBetweenSamplesFromSilenceBeforeTheFirst) {
    // A ramp 1, 2, 3 ... continues the silence before sample 0 as a straight line, so
    // Catmull-Rom reproduces it exactly between samples, also in the first one.
    std::vector<float> ramp(2000);
    for (size_t j = 0; j < ramp.size(); ++j) ramp[j] = float(j + 1);
    const Bank bank = one_sound(ramp);
    Composer ctx = context(bank, 8000, 48000.0f);
    place(ctx, DRUMS, 0, 2000, -5.0f, 0,
          {.seconds = 5.0f, .gain = 1.0f, .pan = 0.0f, .send = 0.0f, .cutoff = 20000.0f});
    const Rendered out = rendered(ctx);
    const double step = double(exp2f(-5.0f / 12.0f) * 32000.0f / 48000.0f);
    const uint64_t n = sat_u64(1998.0f / float(step));
    EXPECT_EQ(sounding_frames(out, DRUMS), n);
    ASSERT_GT(n, 960u + 100u);
    for (uint64_t k = 0; k + 960 < n; ++k) ASSERT_NEAR(left_at(out, k), 1.0 + k * step, 1e-5 * (1.0 + k * step)) << k;
}

TEST(Place, CubicInterpolationBetweenSamples) {
    // Two octaves down at the bank rate: step 0.25, so t runs 0, 0.25, 0.5, 0.75 exactly.
    // The result must follow the Catmull-Rom weights of the four neighbours, silence
    // standing in for the sample before the first. 792 planned frames fade over the
    // second half, so the first 396 are at full level.
    const Bank bank = one_sound(wiggle(200));
    Composer ctx = context(bank, 2000, 32000.0f);
    place(ctx, DRUMS, 0, 200, -24.0f, 0,
          {.seconds = 5.0f, .gain = 1.0f, .pan = 0.0f, .send = 0.0f, .cutoff = 20000.0f});
    const Rendered out = rendered(ctx);
    const auto& s = bank.samples;
    for (uint64_t k = 0; k < 396; ++k) {
        const uint64_t i = k / 4;
        const double t = double(k % 4) / 4.0;
        const double pm1 = i == 0 ? 0.0 : s[i - 1], p0 = s[i], p1 = s[i + 1], p2 = s[i + 2];
        const double want = pm1 * (-t + 2 * t * t - t * t * t) / 2 + p0 * (2 - 5 * t * t + 3 * t * t * t) / 2 +
                            p1 * (t + 4 * t * t - 3 * t * t * t) / 2 + p2 * (t * t * t - t * t) / 2;
        ASSERT_NEAR(left_at(out, k), want, 1e-5) << k;
    }
}

TEST(Place, CutAtTheLoopEndAtFullLevel) {
    const Bank bank = one_sound(wiggle(100));
    Composer ctx = context(bank, 60, 32000.0f);
    place(ctx, DRUMS, 0, 100, 0.0f, 20, {.seconds = 5.0f, .gain = 1.0f, .pan = 0.0f, .send = 0.0f, .cutoff = 20000.0f});
    const Rendered out = rendered(ctx);
    for (uint64_t f = 0; f < 20; ++f) ASSERT_EQ(left_at(out, f), 0.0f) << "wrapped into frame " << f;
    for (uint64_t f = 20; f < 60; ++f) ASSERT_EQ(left_at(out, f), bank.samples[f - 20]) << f;
}

TEST(Place, PanAndSend) {
    struct Case {
        float pan, send, left, right;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, 1.0f},
        {-1.0f, 0.0f, 1.0f, 0.0f},
        {0.5f, 0.5f, 0.5f, 1.0f},
        {-0.4f, 0.3f, 1.0f, 0.6f},
    };
    const Bank bank = one_sound(wiggle(3000));
    for (const Case& c : cases) {
        Composer ctx = context(bank, 3000, 32000.0f);
        place(ctx, MUSIC, 0, 3000, 0.0f, 0,
              {.seconds = 1.0f, .gain = 0.8f, .pan = c.pan, .send = c.send, .cutoff = 20000.0f});
        const Rendered out = rendered(ctx);
        for (uint64_t f = 0; f < 2000; ++f) {
            const float y = bank.samples[f];
            const float l = y * 1.0f * (c.left * 0.8f), r = y * 1.0f * (c.right * 0.8f);
            ASSERT_EQ(left_at(out, f, MUSIC), l) << c.pan << " " << f;
            ASSERT_EQ(right_at(out, f, MUSIC), r) << c.pan << " " << f;
            ASSERT_EQ(out.send[2 * f], c.send > 0 ? l * c.send : 0.0f);
            ASSERT_EQ(out.send[2 * f + 1], c.send > 0 ? r * c.send : 0.0f);
        }
    }
}

TEST(Place, LowPassOnlyBelow15000) {
    const Bank bank = one_sound(wiggle(3000));
    Composer open = context(bank, 3000, 32000.0f);
    Composer filtered = context(bank, 3000, 32000.0f);
    place(open, DRUMS, 0, 3000, 0.0f, 0,
          {.seconds = 1.0f, .gain = 1.0f, .pan = 0.0f, .send = 0.0f, .cutoff = 15000.0f});
    const Rendered open_out = rendered(open);
    place(filtered, DRUMS, 0, 3000, 0.0f, 0,
          {.seconds = 1.0f, .gain = 1.0f, .pan = 0.0f, .send = 0.0f, .cutoff = 14999.0f});
    const Rendered filtered_out = rendered(filtered);
    for (uint64_t f = 0; f < 2000; ++f) ASSERT_EQ(left_at(open_out, f), bank.samples[f]) << f;
    // Two one-pole stages from rest: the first output is a * a * y.
    const float a = 1.0f - expf(-2.0f * 3.14159265f * 14999.0f / 32000.0f);
    EXPECT_EQ(left_at(filtered_out, 0), a * (a * bank.samples[0]));
    float s1 = 0.0f, s2 = 0.0f;
    for (uint64_t f = 0; f < 2000; ++f) {
        s1 = s1 + a * (bank.samples[f] - s1);
        s2 = s2 + a * (s1 - s2);
        ASSERT_EQ(left_at(filtered_out, f), s2) << f;
    }
}

TEST(Place, PlacesNothingForEmptyInputs) {
    struct Case {
        uint64_t length, start;
        float max_seconds;
    };
    const Case cases[] = {{2, 0, 1.0f},    {1, 0, 1.0f},     {0, 0, 1.0f},    {100, 0, 0.0f},
                          {100, 0, -1.0f}, {100, 500, 1.0f}, {100, 900, 1.0f}};
    const Bank bank = one_sound(wiggle(100));
    for (const Case& c : cases) {
        Composer ctx = context(bank, 500, 32000.0f);
        place(ctx, DRUMS, 0, c.length, 0.0f, c.start,
              {.seconds = c.max_seconds, .gain = 1.0f, .pan = 0.0f, .send = 0.5f, .cutoff = 20000.0f});
        const Rendered out = rendered(ctx);
        EXPECT_TRUE(all_zero(out.stems[DRUMS]) && all_zero(out.send)) << c.length << " " << c.start;
    }
}

TEST(Place, MaxSecondsLimitsTheSound) {
    const Bank bank = one_sound(wiggle(3000));
    Composer ctx = context(bank, 3000, 32000.0f);
    place(ctx, DRUMS, 0, 3000, 0.0f, 0,
          {.seconds = 0.01f, .gain = 1.0f, .pan = 0.0f, .send = 0.0f, .cutoff = 20000.0f});
    const Rendered out = rendered(ctx);
    EXPECT_EQ(sounding_frames(out, DRUMS), 320u);
}

TEST(Place, NthWrapsOverTheVariants) {
    // Nine "chop" entries valued 1..9 among other names; index 10 is the second.
    const Bank bank = constant_entries({{"chop", 64, 50},
                                        {"kick", 0, 50},
                                        {"chop", 64, 50},
                                        {"chop", 64, 50},
                                        {"chop", 64, 50},
                                        {"chop", 64, 50},
                                        {"chop", 64, 50},
                                        {"chop", 64, 50},
                                        {"chop", 64, 50},
                                        {"chop", 64, 50}});
    struct Case {
        uint64_t index;
        float first;
    };
    for (const Case c : {Case{0, 1.0f}, Case{1, 3.0f}, Case{10, 3.0f}, Case{8, 10.0f}, Case{9, 1.0f}}) {
        Composer ctx = context(bank, 100, 32000.0f);
        place_nth(ctx, VOICE, "chop", c.index, 0.0f, 0,
                  {.seconds = 1.0f, .gain = 1.0f, .pan = 0.0f, .send = 0.0f, .cutoff = 20000.0f});
        const Rendered out = rendered(ctx);
        EXPECT_EQ(left_at(out, 0, VOICE), c.first) << c.index;
    }
    Composer ctx = context(bank, 100, 32000.0f);
    place_nth(ctx, VOICE, "cho", 0, 0.0f, 0,
              {.seconds = 1.0f, .gain = 1.0f, .pan = 0.0f, .send = 0.5f, .cutoff = 20000.0f});
    place_nth(ctx, VOICE, "chop ", 0, 0.0f, 0,
              {.seconds = 1.0f, .gain = 1.0f, .pan = 0.0f, .send = 0.5f, .cutoff = 20000.0f});
    const Rendered out = rendered(ctx);
    EXPECT_TRUE(all_zero(out.stems[VOICE]) && all_zero(out.send));
}

TEST(Place, AtNoteTakesTheNearestRecording) {
    struct Case {
        std::initializer_list<Entry> entries;
        float note;
        float first;  // value of the chosen entry
        float pitch;  // its recorded pitch
    };
    const Case cases[] = {
        // 40 is 3.10 from 43.10 and 3.95 from 36.05.
        {{{"piano", 36.05263379186209f, 2000}, {"piano", 43.10325911663679f, 2000}, {"piano", 48.0494546f, 2000}},
         40.0f,
         2.0f,
         43.10325911663679f},
        // Midway keeps the earlier entry, whichever is higher.
        {{{"piano", 40.0f, 2000}, {"piano", 44.0f, 2000}}, 42.0f, 1.0f, 40.0f},
        {{{"piano", 44.0f, 2000}, {"piano", 40.0f, 2000}}, 42.0f, 1.0f, 44.0f},
        // Other names never compete.
        {{{"organ", 60.0f, 2000}, {"piano", 30.0f, 2000}}, 60.0f, 2.0f, 30.0f},
    };
    for (const Case& c : cases) {
        const Bank bank = constant_entries(c.entries);
        Composer ctx = context(bank, 8000, 32000.0f);
        place_at_note(ctx, MUSIC, "piano", c.note, 0,
                      {.seconds = 5.0f, .gain = 1.0f, .pan = 0.0f, .send = 0.0f, .cutoff = 20000.0f});
        const Rendered out = rendered(ctx);
        EXPECT_EQ(left_at(out, 0, MUSIC), c.first) << c.note;
        // Retuned from its own pitch: the step sets how long the 2000 samples last.
        const float step = exp2f((c.note - c.pitch) / 12.0f) * 32000.0f / 32000.0f;
        EXPECT_EQ(sounding_frames(out, MUSIC), sat_u64(1998.0f / step)) << c.note;
    }
    const Bank bank = constant_entries({{"organ", 60.0f, 100}});
    Composer ctx = context(bank, 100, 32000.0f);
    place_at_note(ctx, MUSIC, "piano", 60.0f, 0,
                  {.seconds = 1.0f, .gain = 1.0f, .pan = 0.0f, .send = 0.0f, .cutoff = 20000.0f});
    const Rendered out = rendered(ctx);
    EXPECT_TRUE(all_zero(out.stems[MUSIC]));
}

// Low-passed placements worked out side by side, up to sixteen at a time, in
// the processor's widest lanes and in the baseline's, each give the frames
// and the cursor of that placement worked out alone: lanes that stop at
// their limit, run out of source (some near the start, where the first tap
// is the silence before it), or start part way.
TEST(Place, LowPassLanesSideBySideMatchOneAlone) {
    std::vector<float> samples(6000);
    uint32_t r = 12345;
    auto next = [&] {
        r = r * 1664525u + 1013904223u;
        return static_cast<float>(r >> 8) / 16777216.0f;
    };
    for (float& x : samples) x = 2.0f * next() - 1.0f;

    constexpr size_t MOST = 16;
    constexpr uint64_t ROW = 512;
    for (size_t used = 1; used <= MOST; ++used) {
        std::vector<BoundPlacement> p(used, BoundPlacement{});
        std::vector<PlacementCursor> start(used);
        std::vector<uint64_t> steps(used);
        for (size_t j = 0; j < used; ++j) {
            const uint64_t offset = static_cast<uint64_t>(next() * 5000.0f);
            const uint64_t length = j % 5 == 1 ? 3 + j * 7 : 200 + static_cast<uint64_t>(next() * 800.0f);
            p[j].source = samples.data() + offset;
            p[j].length = std::min<uint64_t>(length, samples.size() - offset);
            // Placements' steps are floats, whose read positions can be
            // worked out eight at once; others' are summed one by one.
            p[j].step = 0.37 + static_cast<double>(next()) * 2.0;
            if (j % 2 == 0) p[j].step = static_cast<float>(p[j].step);
            p[j].a = 0.05f + 0.9f * next();
            p[j].lowpass = true;
            if (j % 3 == 2) start[j] = {.done = 40, .pos = 0.75 * j, .s1 = next(), .s2 = -next()};
            steps[j] = 1 + static_cast<uint64_t>(next() * (ROW - 1));
        }
        std::vector<const BoundPlacement*> pp(used);
        for (size_t j = 0; j < used; ++j) pp[j] = &p[j];

        // One alone, with the baseline.
        std::vector<std::vector<float>> want(used, std::vector<float>(ROW));
        std::vector<PlacementCursor> want_c = start;
        for (size_t j = 0; j < used; ++j) {
            PlacementCursor* c = &want_c[j];
            float* row = want[j].data();
            korva::testing::lowpass_steps_baseline(&pp[j], &c, &steps[j], 1, &row);
        }
        using Steps =
            void (*)(const BoundPlacement* const*, PlacementCursor* const*, const uint64_t*, size_t, float* const*);
        for (const Steps run : {Steps{lowpass_steps}, Steps{korva::testing::lowpass_steps_baseline}}) {
            std::vector<std::vector<float>> got(used, std::vector<float>(ROW));
            std::vector<PlacementCursor> got_c = start;
            std::vector<PlacementCursor*> cs(used);
            std::vector<float*> rows(used);
            for (size_t j = 0; j < used; ++j) {
                cs[j] = &got_c[j];
                rows[j] = got[j].data();
            }
            run(pp.data(), cs.data(), steps.data(), used, rows.data());
            for (size_t j = 0; j < used; ++j) {
                SCOPED_TRACE(::testing::Message() << used << " side by side, lane " << j);
                EXPECT_EQ(got_c[j].done, want_c[j].done);
                EXPECT_EQ(got_c[j].ended, want_c[j].ended);
                EXPECT_EQ(std::bit_cast<uint64_t>(got_c[j].pos), std::bit_cast<uint64_t>(want_c[j].pos));
                EXPECT_EQ(std::bit_cast<uint32_t>(got_c[j].s1), std::bit_cast<uint32_t>(want_c[j].s1));
                EXPECT_EQ(std::bit_cast<uint32_t>(got_c[j].s2), std::bit_cast<uint32_t>(want_c[j].s2));
                const uint64_t made = want_c[j].done - start[j].done;
                for (uint64_t k = 0; k < made; ++k)
                    ASSERT_EQ(std::bit_cast<uint32_t>(got[j][k]), std::bit_cast<uint32_t>(want[j][k])) << k;
            }
        }
    }
}
