#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "random.hpp"
#include "shaping/stem_filter.hpp"

using namespace korva;

namespace {

std::vector<float> noise(size_t n, uint32_t seed) {
    Random r{seed};
    std::vector<float> v(n);
    for (float& x : v) x = r.next_unit() * 2.0f - 1.0f;
    return v;
}

float coefficient(float hz, float sr) { return 1.0f - expf(-6.2831855f * hz / sr); }

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

TEST(StemFilter, InactiveStagesLeaveTheBufferBitForBit) {
    struct Case {
        float sr, hp, lp;
    };
    const Case cases[] = {
        {48000.0f, 0.0f, 21600.0f},   // low-pass exactly at 0.45 x sr
        {48000.0f, -10.0f, 30000.0f},
        {44100.0f, 0.0f, 44100.0f},
        {16000.0f, 0.0f, 9000.0f},    // a 9 kHz low-pass is above 0.45 x 16 kHz
    };
    for (const Case& c : cases) {
        std::vector<float> buffer = noise(1001, 7);
        buffer[10] = -0.0f;
        buffer[11] = std::nanf("");
        const std::vector<float> before = buffer;
        stem_filter(buffer.data(), buffer.size(), c.sr, c.hp, c.lp);
        EXPECT_TRUE(same_bits(buffer, before)) << "sr " << c.sr << " hp " << c.hp << " lp " << c.lp;
    }
}

TEST(StemFilter, FirstSampleOfAConstant) {
    const float sr = 8000.0f, x = 0.75f;
    // A large coefficient, so a second stage fed the old first-stage state
    // (x (1 - 2a)) is far from the right answer x (1 - a)^2.
    const float a_hp = coefficient(1000.0f, sr);
    std::vector<float> hp(2000, x);
    stem_filter(hp.data(), hp.size(), sr, 1000.0f, 1e9f);
    EXPECT_NEAR(hp[0], x * (1.0f - a_hp) * (1.0f - a_hp), 1e-6f);
    EXPECT_EQ(hp[1], hp[0]);
    EXPECT_LT(std::fabs(hp[hp.size() - 2]), 1e-6f);  // DC dies away

    const float a_lp = coefficient(500.0f, sr);
    std::vector<float> lp(8, x);
    stem_filter(lp.data(), lp.size(), sr, 0.0f, 500.0f);
    EXPECT_EQ(lp[0], x * a_lp);
    EXPECT_EQ(lp[1], x * a_lp);
    EXPECT_EQ(lp[2], lp[0] + (x - lp[0]) * a_lp);

    // Both stages: the low-pass sees the high-passed sample.
    std::vector<float> both(2, x);
    stem_filter(both.data(), both.size(), sr, 1000.0f, 500.0f);
    EXPECT_EQ(both[0], hp[0] * a_lp);
}

TEST(StemFilter, ChannelsNeverMix) {
    const uint64_t frames = 5000;
    std::vector<float> one = noise(2 * frames, 3), other = noise(2 * frames, 4);
    for (uint64_t f = 0; f < frames; ++f) {
        one[2 * f + 1] = 0.0f;      // silent right
        other[2 * f] = one[2 * f];  // same left, different right
    }
    stem_filter(one.data(), one.size(), 48000.0f, 28.0f, 12000.0f);
    stem_filter(other.data(), other.size(), 48000.0f, 28.0f, 12000.0f);
    for (uint64_t f = 0; f < frames; ++f) {
        ASSERT_EQ(one[2 * f + 1], 0.0f) << f;
        ASSERT_EQ(one[2 * f], other[2 * f]) << f;
    }
}

TEST(StemFilter, OddTailEmptyAndSingleSample) {
    std::vector<float> odd = noise(7, 9);
    const float tail = odd[6];
    stem_filter(odd.data(), odd.size(), 48000.0f, 220.0f, 9000.0f);
    EXPECT_EQ(odd[6], tail);
    EXPECT_NE(odd[0], noise(7, 9)[0]);

    float single = 0.5f;
    stem_filter(&single, 1, 48000.0f, 220.0f, 9000.0f);
    EXPECT_EQ(single, 0.5f);
    stem_filter(nullptr, 0, 48000.0f, 220.0f, 9000.0f);
}

// Two stems filtered side by side give each the samples it gets alone, for
// every set of stages the two may share or not share, odd tail included.
TEST(StemFilter, PairMatchesEachAlone) {
    const struct {
        StemBand a, b;
    } cases[] = {
        {{28.0f, 18000.0f}, {26.0f, 5000.0f}},   // both stages in both
        {{28.0f, 30000.0f}, {170.0f, 30000.0f}},  // high-pass only
        {{0.0f, 9000.0f}, {0.0f, 5000.0f}},       // low-pass only
        {{28.0f, 30000.0f}, {26.0f, 5000.0f}},    // different stages: one after the other
        {{0.0f, 30000.0f}, {0.0f, 30000.0f}},     // neither
    };
    for (const auto& c : cases) {
        std::vector<float> a = noise(2001, 3), b = noise(2001, 4);
        std::vector<float> want_a = a, want_b = b;
        stem_filter(want_a.data(), want_a.size(), 48000.0f, c.a.highpass_hz, c.a.lowpass_hz);
        stem_filter(want_b.data(), want_b.size(), 48000.0f, c.b.highpass_hz, c.b.lowpass_hz);
        stem_filter_pair(a.data(), b.data(), a.size(), 48000.0f, c.a, c.b);
        EXPECT_TRUE(same_bits(a, want_a)) << c.a.highpass_hz << " " << c.a.lowpass_hz;
        EXPECT_TRUE(same_bits(b, want_b)) << c.b.highpass_hz << " " << c.b.lowpass_hz;
    }
}
