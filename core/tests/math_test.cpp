// The core's correctly rounded float functions: IEEE special values, the
// arguments closest to a rounding boundary found by the exhaustive check
// (tools/mathcheck), and a sampled comparison against MPFR.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "korva/cr_math.hpp"
#include "mpfr_reference.hpp"

namespace m = korva::math;
using namespace korva::math_reference;

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
const float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float MIN_SUB = 0x1p-149f;
constexpr float MAX = std::numeric_limits<float>::max();

// Bit-equal, any NaN matching any NaN.
::testing::AssertionResult same(float want, float got) {
    if (std::bit_cast<uint32_t>(want) == std::bit_cast<uint32_t>(got) || (std::isnan(want) && std::isnan(got)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "want " << std::hexfloat << want << ", got " << got;
}

struct Case {
    Fn f;
    float x, y, want;
};

}  // namespace

TEST(Math, SpecialValues) {
    const Case cases[] = {
        {Fn::exp, NaN, 0, NaN},        {Fn::exp, INF, 0, INF},           {Fn::exp, -INF, 0, 0.0f},
        {Fn::exp, 0.0f, 0, 1.0f},      {Fn::exp, -0.0f, 0, 1.0f},        {Fn::exp, 89.0f, 0, INF},
        {Fn::exp, 0x1.62e43p+6f, 0, INF}, {Fn::exp, 0x1.62e42ep+6f, 0, 0x1.ffff08p+127f},
        {Fn::exp, -104.0f, 0, 0.0f},   {Fn::exp, -103.0f, 0, MIN_SUB},  {Fn::exp, MIN_SUB, 0, 1.0f},
        {Fn::exp2, NaN, 0, NaN},       {Fn::exp2, INF, 0, INF},          {Fn::exp2, -INF, 0, 0.0f},
        {Fn::exp2, 128.0f, 0, INF},    {Fn::exp2, 127.0f, 0, 0x1p127f},  {Fn::exp2, -149.0f, 0, MIN_SUB},
        {Fn::exp2, -150.0f, 0, 0.0f},  {Fn::exp2, -149.5f, 0, MIN_SUB},  {Fn::exp2, -0.0f, 0, 1.0f},
        {Fn::exp2, 3.0f, 0, 8.0f},     {Fn::exp2, -1e30f, 0, 0.0f},
        {Fn::sin, NaN, 0, NaN},        {Fn::sin, INF, 0, NaN},           {Fn::sin, -INF, 0, NaN},
        {Fn::sin, 0.0f, 0, 0.0f},      {Fn::sin, -0.0f, 0, -0.0f},       {Fn::sin, MIN_SUB, 0, MIN_SUB},
        {Fn::sin, -MIN_SUB, 0, -MIN_SUB}, {Fn::sin, 0x1p-20f, 0, 0x1p-20f},
        {Fn::sin, MAX, 0, exact(Fn::sin, MAX, 0)}, {Fn::sin, 0x1.921fb6p+1f, 0, -0x1.777a5cp-24f},
        {Fn::tanh, NaN, 0, NaN},       {Fn::tanh, INF, 0, 1.0f},         {Fn::tanh, -INF, 0, -1.0f},
        {Fn::tanh, 0.0f, 0, 0.0f},     {Fn::tanh, -0.0f, 0, -0.0f},      {Fn::tanh, MIN_SUB, 0, MIN_SUB},
        {Fn::tanh, -MIN_SUB, 0, -MIN_SUB}, {Fn::tanh, 9.5f, 0, 1.0f},    {Fn::tanh, -20.0f, 0, -1.0f},
        // The least float whose tanh rounds to 1, and the one before it.
        {Fn::tanh, 0x1.205968p+3f, 0, 1.0f}, {Fn::tanh, -0x1.205968p+3f, 0, -1.0f},
        {Fn::tanh, 0x1.205966p+3f, 0, 0x1.fffffep-1f}, {Fn::tanh, -0x1.205966p+3f, 0, -0x1.fffffep-1f},
        // Below 2^-12 tanh x rounds to x; a little above, no longer.
        {Fn::tanh, 0x1.fffffep-13f, 0, 0x1.fffffep-13f}, {Fn::tanh, -0x1p-12f, 0, -0x1p-12f},
        {Fn::tanh, 0x1.8p-12f, 0, 0x1.7ffffep-12f},    {Fn::tanh, -0x1p-140f, 0, -0x1p-140f},
        // pow: C's Annex F list.
        {Fn::pow, NaN, 0.0f, 1.0f},    {Fn::pow, NaN, -0.0f, 1.0f},      {Fn::pow, 1.0f, NaN, 1.0f},
        {Fn::pow, 1.0f, -INF, 1.0f},   {Fn::pow, NaN, 1.0f, NaN},        {Fn::pow, 2.0f, NaN, NaN},
        {Fn::pow, -1.0f, INF, 1.0f},   {Fn::pow, -1.0f, -INF, 1.0f},     {Fn::pow, 0.5f, INF, 0.0f},
        {Fn::pow, 0.5f, -INF, INF},    {Fn::pow, 2.0f, INF, INF},        {Fn::pow, -2.0f, -INF, 0.0f},
        {Fn::pow, 0.0f, -3.0f, INF},   {Fn::pow, -0.0f, -3.0f, -INF},    {Fn::pow, -0.0f, -2.0f, INF},
        {Fn::pow, -0.0f, -0.5f, INF},  {Fn::pow, -0.0f, 3.0f, -0.0f},    {Fn::pow, -0.0f, 2.0f, 0.0f},
        {Fn::pow, -0.0f, 0.5f, 0.0f},  {Fn::pow, 0.0f, -INF, INF},       {Fn::pow, -0.0f, INF, 0.0f},
        {Fn::pow, -INF, -3.0f, -0.0f}, {Fn::pow, -INF, -2.0f, 0.0f},     {Fn::pow, -INF, 3.0f, -INF},
        {Fn::pow, -INF, 2.5f, INF},    {Fn::pow, INF, -0.5f, 0.0f},      {Fn::pow, INF, 0.5f, INF},
        {Fn::pow, -2.0f, 0.5f, NaN},   {Fn::pow, -2.0f, 3.0f, -8.0f},    {Fn::pow, -2.0f, 0x1p24f, INF},
        {Fn::pow, -0.5f, 0x1p25f + 2.0f, 0.0f}, {Fn::pow, 2.0f, -149.0f, MIN_SUB}, {Fn::pow, 2.0f, 128.0f, INF},
        {Fn::pow, 10.0f, 2.0f, 100.0f}, {Fn::pow, 4.0f, 0.5f, 2.0f},     {Fn::pow, MIN_SUB, 1.0f, MIN_SUB},
        {Fn::pow, MIN_SUB, -1.0f, INF}, {Fn::pow, MAX, -1.0f, 0x1p-128f},
        // Exact midpoints between two floats round to even: 4097^2 = 2^24 + 2^13 + 1.
        {Fn::pow, 4097.0f, 2.0f, 16785408.0f}, {Fn::pow, 4099.0f, 2.0f, 16801800.0f},
    };
    for (const Case& c : cases) EXPECT_TRUE(same(c.want, ours(c.f, c.x, c.y))) << name(c.f) << "(" << c.x << ", " << c.y << ")";
}

// Arguments whose exact result lies closest to the midpoint between two
// floats, as the exhaustive check found them: the double evaluation cannot
// decide these, the careful path must.
TEST(Math, HardestArguments) {
    const Case cases[] = {
#include "math_hard_cases.inc"
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(same(c.want, ours(c.f, c.x, c.y))) << name(c.f) << "(" << std::hexfloat << c.x << ", " << c.y << ")";
        EXPECT_TRUE(same(c.want, exact(c.f, c.x, c.y))) << "table entry " << name(c.f) << "(" << std::hexfloat << c.x << ")";
    }
}

// Every 65521st float bit pattern for the functions of one argument; pow on
// pairs spread over the float range of the result.
TEST(Math, SampledAgainstMpfr) {
    for (Fn f : {Fn::exp, Fn::exp2, Fn::sin, Fn::tanh}) {
        int failures = 0;
        for (uint64_t b = 0; b < (1ull << 32) && failures < 5; b += 65521) {
            const float x = std::bit_cast<float>(static_cast<uint32_t>(b));
            const auto r = same(exact(f, x, 0), ours(f, x, 0));
            if (!r) ++failures;
            EXPECT_TRUE(r) << name(f) << "(" << std::hexfloat << x << ")";
        }
    }
    uint64_t s = 12345;
    int failures = 0;
    for (int i = 0; i < 40000 && failures < 5; ++i) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        const float x = std::bit_cast<float>(static_cast<uint32_t>(s >> 33) % 0x7f7fffffu + 1u);
        const double target = (static_cast<double>(s & 0xffffff) / 0x1p24 - 0.5) * 320.0;
        const double l = std::log2(static_cast<double>(x));
        const float y = (i % 8 == 0) ? static_cast<float>(static_cast<int>(s % 61) - 30)
                                     : static_cast<float>(l == 0 ? target : target / l);
        const float xs = (i % 16 == 0) ? -x : x;
        const auto r = same(exact(Fn::pow, xs, y), m::pow(xs, y));
        if (!r) ++failures;
        EXPECT_TRUE(r) << "pow(" << std::hexfloat << xs << ", " << y << ")";
    }
}

// The vector forms give the scalar functions' bits: on a spread of bit
// patterns (specials, subnormals, hard cases) and dense runs in the ranges
// the sound code calls them with, at odd lengths and in place.
TEST(Math, VectorFormsMatchScalar) {
    std::vector<float> in;
    for (uint64_t b = 0; b < (1ull << 32); b += 4099) in.push_back(std::bit_cast<float>(static_cast<uint32_t>(b)));
    for (float v : {0.0f, -0.0f, INF, -INF, NaN, MIN_SUB, -MIN_SUB, MAX, 87.0f, -87.0f, 10.0f, 0x1p-12f, 0x1p10f,
                    0x1.205968p+3f, -0x1.205968p+3f, 0x1.205966p+3f, -0x1.205966p+3f, 0x1.20596ap+3f, -NaN})
        in.push_back(v);
    // Silence and heavy drive, as a soft clip sees them: runs of zeros of
    // either sign and of large values, among ordinary ones.
    for (int i = 0; i < 64; ++i) in.push_back(i % 3 == 0 ? -0.0f : 0.0f);
    for (int i = 0; i < 64; ++i) in.push_back((i % 2 ? -1.0f : 1.0f) * (8.9f + 0.05f * static_cast<float>(i)));
    // A tail fading out through the subnormals, across 2^-12.
    for (float v = 0.5f; v > 0x1p-148f; v *= 0.75f) in.push_back(in.size() % 2 ? -v : v);
    for (float v : {0x1p-12f, 0x1.fffffep-13f, 0x1.000002p-12f, -0x1p-12f}) in.push_back(v);
    for (int i = 0; i < 20000; ++i) in.push_back(-8.0f + static_cast<float>(i) * 0.0008f);
    in.push_back(0.5f);  // an odd length leaves a tail for the scalar loop
    using Batch = void (*)(const float*, float*, size_t);
    struct Form {
        const char* name;
        Batch batch;
        float (*scalar)(float);
    };
    const Form forms[] = {
        {"exp", m::exp, m::exp},
        {"exp four lanes", m::testing::exp_four_lanes, m::exp},
        {"exp two lanes", m::testing::exp_two_lanes, m::exp},
        {"sin", m::sin, m::sin},
        {"sin four lanes", m::testing::sin_four_lanes, m::sin},
        {"sin two lanes", m::testing::sin_two_lanes, m::sin},
        {"tanh", m::tanh, m::tanh},
        {"tanh four lanes", m::testing::tanh_four_lanes, m::tanh},
        {"tanh two lanes", m::testing::tanh_two_lanes, m::tanh},
    };
    for (const Form& form : forms) {
        std::vector<float> out(in.size()), inplace = in;
        form.batch(in.data(), out.data(), in.size());
        form.batch(inplace.data(), inplace.data(), inplace.size());
        int failures = 0;
        for (size_t i = 0; i < in.size() && failures < 5; ++i) {
            const float want = form.scalar(in[i]);
            const bool ok = same(want, out[i]) && same(want, inplace[i]);
            if (!ok) ++failures;
            EXPECT_TRUE(ok) << form.name << "(" << std::hexfloat << in[i] << ") = " << out[i] << ", scalar " << want;
        }
        // Every tail length, alone and after whole steps of the widest form
        // (sixteen floats), each on a mix of the cases above, twice over.
        const float cases[] = {0.3f, -0.0f,           12.0f, NaN,   0x1.205968p+3f, -2.5f,  0.0f,  -INF, 0x1p-140f,
                               1.5f, -0x1.205966p+3f, 7.0f,  -0.0f, 0.0f,           100.0f, -0.7f, 3.0f};
        float mix[2 * std::size(cases)];
        for (size_t i = 0; i < std::size(mix); ++i) mix[i] = cases[i % std::size(cases)];
        for (size_t n = 0; n <= std::size(mix); ++n) {
            float got[std::size(mix)];
            form.batch(mix, got, n);
            for (size_t i = 0; i < n; ++i)
                EXPECT_TRUE(same(form.scalar(mix[i]), got[i])) << form.name << " of " << n << ", lane " << i;
        }
    }
}
