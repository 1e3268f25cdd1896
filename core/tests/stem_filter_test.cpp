#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "compose/random.hpp"
#include "finish/stem_filter.hpp"

using namespace korva;

namespace {

std::vector<float> noise(size_t n, uint32_t seed) {
    Random r{seed};
    std::vector<float> v(n);
    for (float& x : v) x = r.next_unit() * 2.0f - 1.0f;
    return v;
}

float coefficient(float hz, float sr) { return 1.0f - expf(-6.2831855f * hz / sr); }

// Every sample the same bits, except that any NaN matches any NaN: which of
// two NaN operands an addition passes on depends on the order the compiler
// gives them, which it may swap (loops never carry NaN; the golden renders
// pin every bit of real ones).
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i]) && !(std::isnan(a[i]) && std::isnan(b[i])))
            return false;
    return true;
}

}  // namespace

TEST(StemFilter, InactiveStagesLeaveTheBufferBitForBit) {
    struct Case {
        float sr, hp, lp;
    };
    const Case cases[] = {
        {48000.0f, 0.0f, 21600.0f},  // low-pass exactly at 0.45 x sr
        {48000.0f, -10.0f, 30000.0f},
        {44100.0f, 0.0f, 44100.0f},
        {16000.0f, 0.0f, 9000.0f},  // a 9 kHz low-pass is above 0.45 x 16 kHz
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
        {{28.0f, 18000.0f}, {26.0f, 5000.0f}},    // both stages in both
        {{28.0f, 30000.0f}, {170.0f, 30000.0f}},  // high-pass only
        {{0.0f, 9000.0f}, {0.0f, 5000.0f}},       // low-pass only
        {{28.0f, 30000.0f}, {26.0f, 5000.0f}},    // different stages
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

namespace {

// A stem's band with or without each stage, the cutoffs different for every
// stem so that a lane given another stem's coefficient shows. Skipped stages
// take the forms that mean "none": a high-pass at 0 Hz or below, a low-pass
// at 0.45 x sr or above.
StemBand band_of(size_t stem, unsigned stages) {
    const bool high = stages & 1, low = stages & 2;
    const float f = static_cast<float>(stem);
    return {high ? 25.0f + 40.0f * f : (stem % 2 == 0 ? 0.0f : -10.0f),
            low ? 3000.0f + 2500.0f * f : (stem % 2 == 0 ? 21600.0f : 30000.0f)};
}

// Noise with a stretch of denormals near the start and inf, -inf, NaN,
// -0, the largest float and denormals near the end, in different places in
// each stem (after an inf a high-passed stem is NaN to its end).
std::vector<float> awkward(size_t n, uint32_t seed) {
    std::vector<float> v = noise(n, seed);
    const float specials[] = {
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),  std::nanf(""), -0.0f,
        std::numeric_limits<float>::max(),      std::numeric_limits<float>::denorm_min(), -1e-40f};
    for (size_t i = 20; i < 60 && i < n; ++i) v[i] = (i % 3 == 0 ? -1e-40f : 3e-41f) * static_cast<float>(i);
    const size_t at = n > 40 ? n - 40 + seed % 7 : n;
    for (size_t i = 0; i < std::size(specials) && at + 3 * i < n; ++i) v[at + 3 * i] = specials[i];
    return v;
}

const size_t LENGTHS[] = {0, 1, 6, 7, 2001};

// The four-stem pass in the processor's widest form and as two pairs.
using Four = void (*)(const std::array<float*, 4>&, uint64_t, float, const std::array<StemBand, 4>&);

// Either form fed in stretches of awkward lengths, as a loop that goes
// through in order of time feeds it.
template <bool Widest>
void four_in_stretches(const std::array<float*, 4>& stems, uint64_t length, float sample_rate,
                       const std::array<StemBand, 4>& bands) {
    FourStemFilter filters(stems, sample_rate, bands, Widest);
    for (const uint64_t end : {1u, 3u, 255u, 256u, 257u, 1000u, 3071u, 4000u, 4100u})
        filters.run(std::min(end, length / 2));
    filters.run(length / 2);
}

const struct {
    const char* name;
    Four four;
} FOUR_PATHS[] = {{"widest", stem_filter_four},
                  {"pairs", korva::testing::stem_filter_four_in_pairs},
                  {"widest in stretches", four_in_stretches<true>},
                  {"pairs in stretches", four_in_stretches<false>}};

}  // namespace

// Two stems side by side give each the bits it gets alone for every pair of
// stage sets, inf, NaN and denormals included: a lane that skips a stage
// passes on its input as it is, whatever the stage would have made of it.
TEST(StemFilter, PairMatchesEachAloneForEveryStageSetAndAwkwardSamples) {
    for (const size_t n : LENGTHS) {
        for (unsigned set = 0; set < 16; ++set) {
            const StemBand band_a = band_of(0, set % 4), band_b = band_of(1, set / 4);
            std::vector<float> a = awkward(n, 1), b = awkward(n, 2);
            std::vector<float> want_a = a, want_b = b;
            stem_filter(want_a.data(), n, 48000.0f, band_a.highpass_hz, band_a.lowpass_hz);
            stem_filter(want_b.data(), n, 48000.0f, band_b.highpass_hz, band_b.lowpass_hz);
            stem_filter_pair(a.data(), b.data(), n, 48000.0f, band_a, band_b);
            EXPECT_TRUE(same_bits(a, want_a)) << "length " << n << " stage sets " << set % 4 << " " << set / 4;
            EXPECT_TRUE(same_bits(b, want_b)) << "length " << n << " stage sets " << set % 4 << " " << set / 4;
        }
    }
}

// Four stems at once, as eight lanes of one vector where the processor has
// AVX2 and as two pairs on any: each stem gets the bits it gets alone, for
// every combination of the four stems' stage sets.
TEST(StemFilter, FourMatchEachAloneForEveryStageSetAndAwkwardSamples) {
    for (const auto& path : FOUR_PATHS) {
        for (const size_t n : LENGTHS) {
            for (unsigned sets = 0; sets < 256; ++sets) {
                std::array<StemBand, 4> bands;
                std::array<std::vector<float>, 4> got, want;
                for (size_t s = 0; s < 4; ++s) {
                    bands[s] = band_of(s, (sets >> (2 * s)) & 3);
                    got[s] = want[s] = awkward(n, 10 + static_cast<uint32_t>(s));
                    stem_filter(want[s].data(), n, 44100.0f, bands[s].highpass_hz, bands[s].lowpass_hz);
                }
                path.four({got[0].data(), got[1].data(), got[2].data(), got[3].data()}, n, 44100.0f, bands);
                for (size_t s = 0; s < 4; ++s)
                    ASSERT_TRUE(same_bits(got[s], want[s]))
                        << path.name << ", length " << n << ", stage sets " << sets << ", stem " << s;
            }
        }
    }
}

// Stems that fall silent: a lane pass skips the work of a stem at rest (its
// state left as it is by a silent frame), so rests long and short, alone
// and all at once, from a state at zero, in denormals or NaN, must give the
// bits of every frame run. High cutoffs at a low rate bring the state to
// rest within a few hundred frames.
TEST(StemFilter, RestsGiveTheBitsOfEveryFrameRun) {
    const float sr = 8000.0f;
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    // Segments of each stem's left and right: noise or a constant, that many
    // frames; the silent run at frames 4000-5999 is the same in all four.
    struct Segment {
        uint64_t frames;
        float value;  // 1 for noise
    };
    const std::vector<Segment> layouts[4] = {
        {{300, 1}, {3700, 0}, {2000, 0}, {40, 1}, {1000, 0}, {1, inf}, {900, 0}},
        {{1000, 0}, {500, 1}, {2500, 0}, {2000, 0}, {7, 1}, {700, -0.0f}, {1000, 0}, {1, nan}, {300, 0}},
        {{4000, 1}, {2000, 0}, {1, 1}, {600, 0}, {1, 1e-45f}, {1200, 0}, {400, 1}, {301, 0}},
        {{2500, 1}, {1500, 0}, {2000, 0}, {513, 1}, {2000, 0}, {3, -1e-40f}, {200, 0}},
    };
    const struct {
        size_t stem;
        uint64_t frame;
        size_t right;
        float value;
    } lone[] = {{0, 3071, 0, 1e-45f}, {1, 3584, 0, -0.5f}, {2, 7679, 1, 1e-45f}, {3, 7423, 1, -1e-45f}};
    auto stem = [&](size_t s, size_t length) {
        std::vector<float> v = noise(length, 30 + static_cast<uint32_t>(s));
        size_t at = 0;
        for (const Segment& g : layouts[s])
            for (uint64_t f = 0; f < g.frames && at + 1 < length; ++f, at += 2)
                if (g.value != 1.0f) v[at] = v[at + 1] = g.value;
        for (; at < length; ++at) v[at] = 0.0f;  // silent to the end
        // Lone samples in silence at the first and last frame of a stretch
        // between looks for rest (256 frames), one in the right channel only.
        for (const auto& [t, frame, right, value] : lone)
            if (t == s && 2 * frame + right < length) v[2 * frame + right] = value;
        return v;
    };
    const StemBand bands[4][2] = {
        {{0.0f, 4000.0f}, {400.0f, 1000.0f}},  // without, then with each stage
        {{-1.0f, 3600.0f}, {900.0f, 2000.0f}},
        {{0.0f, 5000.0f}, {1500.0f, 2500.0f}},
        {{0.0f, 3600.0f}, {2200.0f, 3000.0f}},
    };
    for (const auto& path : FOUR_PATHS) {
        for (const size_t length : {size_t{2 * 8200 + 1}, size_t{2 * 4100}}) {
            for (unsigned sets = 0; sets < 256; ++sets) {
                std::array<StemBand, 4> band;
                std::array<std::vector<float>, 4> got, want;
                for (size_t s = 0; s < 4; ++s) {
                    const unsigned set = (sets >> (2 * s)) & 3;
                    band[s] = {bands[s][set & 1].highpass_hz, bands[s][set >> 1].lowpass_hz};
                    got[s] = want[s] = stem(s, length);
                    stem_filter(want[s].data(), length, sr, band[s].highpass_hz, band[s].lowpass_hz);
                }
                path.four({got[0].data(), got[1].data(), got[2].data(), got[3].data()}, length, sr, band);
                for (size_t s = 0; s < 4; ++s)
                    ASSERT_TRUE(same_bits(got[s], want[s]))
                        << path.name << ", length " << length << ", stage sets " << sets << ", stem " << s;
            }
        }
    }
}
