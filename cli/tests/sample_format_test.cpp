// Integer samples from floats: rounding, clipping and the dither's noise.
#include "sample_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace korva::cli;

namespace {

TEST(SampleFormat, IntegersRoundToNearestEvenAndClip) {
    const float step24 = 0x1p-23f, step16 = 0x1p-15f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float in;
        int bits;
        int32_t out;  // before the shift into the top bits
    };
    const std::vector<Case> cases = {
        {0.0f, 24, 0},
        {-0.0f, 24, 0},
        {0.5f * step24, 24, 0},  // ties go to even
        {1.5f * step24, 24, 2},
        {2.5f * step24, 24, 2},
        {-0.5f * step24, 24, 0},
        {-1.5f * step24, 24, -2},
        {0.75f * step24, 24, 1},
        {0.5f, 24, 1 << 22},
        {1.0f, 24, (1 << 23) - 1},  // full scale clips to the largest value
        {-1.0f, 24, -(1 << 23)},    // while the negative one is held exactly
        {3.0f, 24, (1 << 23) - 1},
        {-7.0f, 24, -(1 << 23)},
        {nan, 24, 0},
        {0.5f * step16, 16, 0},
        {1.5f * step16, 16, 2},
        {-2.5f * step16, 16, -2},
        {1.0f, 16, 32767},
        {-1.0f, 16, -32768},
        {0.25f, 16, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " at " << c.bits << " bits");
        const float in[1] = {c.in};
        int32_t out[1] = {0};
        to_integers(in, c.bits, nullptr, out);
        EXPECT_EQ(out[0] >> (32 - c.bits), c.out);
        EXPECT_EQ(out[0] & ((1 << (32 - c.bits)) - 1), 0);
    }
}

TEST(SampleFormat, DitherIsTriangularWithinOneStepAndRepeatsForItsSeed) {
    DitherNoise a(dither_seed(3, 42, 97.3f, 48000, 1)), b(dither_seed(3, 42, 97.3f, 48000, 1));
    constexpr int N = 200000;
    double sum = 0.0, squares = 0.0;
    int near_zero = 0, near_edge = 0;
    for (int i = 0; i < N; ++i) {
        const double x = a.next();
        ASSERT_EQ(x, b.next());
        ASSERT_GT(x, -1.0);
        ASSERT_LT(x, 1.0);
        sum += x;
        squares += x * x;
        near_zero += std::abs(x) < 0.1;
        near_edge += std::abs(x) > 0.9;
    }
    EXPECT_NEAR(sum / N, 0.0, 0.01);
    EXPECT_NEAR(squares / N, 1.0 / 6.0, 0.005);  // the variance of a triangle of half-width 1
    EXPECT_GT(near_zero, 10 * near_edge);        // peaked in the middle, unlike flat noise

    // Every part of the seed matters.
    const uint64_t seed = dither_seed(3, 42, 97.3f, 48000, 1);
    for (const uint64_t other : {dither_seed(2, 42, 97.3f, 48000, 1), dither_seed(3, 43, 97.3f, 48000, 1),
                                 dither_seed(3, 42, 97.4f, 48000, 1), dither_seed(3, 42, 97.3f, 44100, 1),
                                 dither_seed(3, 42, 97.3f, 48000, 2)})
        EXPECT_NE(other, seed);
}

TEST(SampleFormat, NamesAreRefusedOutsideTheTable) {
    for (const FormatRow& row : FORMATS) EXPECT_EQ(parse_format(std::string(row.name)), row.format);
    for (const char* bad : {"", "wav", "WAV24", "flac", "wav32", "mp3"}) EXPECT_ANY_THROW(parse_format(bad)) << bad;
    EXPECT_TRUE(parse_dither("triangular"));
    EXPECT_FALSE(parse_dither("none"));
    EXPECT_ANY_THROW(parse_dither("off"));
}

}  // namespace
