// exp, exp2 and tanh of a float, all through the 2^x kernel.
#include "korva/cr_math.hpp"
#include "math/detail.hpp"

namespace korva::math {

using namespace detail;

namespace {

// Error bounds of the double evaluations, with room to spare: the kernel's
// 2^-51 plus the reduction's.
constexpr int TANH_EPS_LOG2 = 46;  // 2^-46
constexpr int EXP2_SHORT_EPS_LOG2 = 48;  // 2^-51

constexpr uint32_t ABS = 0x7fffffffu;
constexpr uint32_t INF = 0x7f800000u;

// x * 64/ln2 = k + f, |f| <= 1/2 + 2^-30. x * EXP_SCALE_HI and t - k are exact.
inline void reduce_exp(float x, int& k, double& f) {
    const double t = static_cast<double>(x) * EXP_SCALE_HI;
    const double tl = static_cast<double>(x) * EXP_SCALE_LO;
    const double kd = round_to_int(t);
    k = static_cast<int>(kd);
    f = (t - kd) + tl;
}

[[gnu::noinline]] float exp_slow(float x) { return round_dd(exp_dd(dd{x, 0.0})); }

[[gnu::noinline]] float exp2_slow(float x) {
    return round_dd(exp_dd(add(two_prod(x, LN2_HI), dd{x * LN2_LO, 0.0})));
}

[[gnu::noinline]] float tanh_slow(float x) {
    const double a = 2.0 * static_cast<double>(x < 0.0f ? -x : x);
    const dd em = a < 0.35 ? expm1_dd(dd{a, 0.0}) : add(exp_dd(dd{a, 0.0}), dd{-1.0, 0.0});
    const dd t = div(em, add(em, dd{2.0, 0.0}));
    return round_dd(x < 0.0f ? dd{-t.hi, -t.lo} : t);
}

// e^x = 2^(t / 128) for t = x 128/ln2 rounded: |t| < 2^14 there, so its
// rounding and the constant's add 2^-45.5 to the kernel's 2^-51.
inline double exp_short(float x) {
    const double t = static_cast<double>(x) * EXP_SCALE128;
    const double ks = t + SHIFTER;
    return exp2_128(bits(ks), t - (ks - SHIFTER));
}

[[gnu::noinline]] float exp_edge(float x) {
    const uint32_t ax = bits(x) & ABS;
    if (ax >= 0x42b20000u) {  // |x| >= 89, infinities and NaN
        if (ax > INF) return x + x;
        if (bits(x) >> 31) {
            if (ax >= 0x42d00000u) return 0.0f;  // x <= -104: below half the least subnormal
        } else {
            return from_bits(INF);
        }
    }
    float r;
    if (decided<EXP_SHORT_EPS_LOG2>(exp_short(x), r)) return r;
    return exp_slow(x);
}

[[gnu::noinline]] float exp2_edge(float x) {
    const uint32_t ax = bits(x) & ABS;
    if (ax >= 0x43000000u) {  // |x| >= 128, infinities and NaN
        if (ax > INF) return x + x;
        if (bits(x) >> 31) {
            if (ax >= 0x43170000u) return 0.0f;  // x <= -151
        } else {
            return from_bits(INF);
        }
    }
    const double t = static_cast<double>(x) * 128.0;
    const double ks = t + SHIFTER;
    float r;
    if (decided<EXP2_SHORT_EPS_LOG2>(exp2_128(bits(ks), t - (ks - SHIFTER)), r)) return r;
    return exp2_slow(x);
}

}  // namespace

float exp(float x) {
    if ((bits(x) & ABS) < 0x42ae0000u) {  // |x| < 87: the result is a normal float
        float r;
        if (decided_normal<EXP_SHORT_EPS_LOG2>(exp_short(x), r)) return r;
        return exp_slow(x);
    }
    return exp_edge(x);
}

float exp2(float x) {
    if ((bits(x) & ABS) < 0x42fc0000u) {  // |x| < 126: the result is a normal float
        const double t = static_cast<double>(x) * 128.0;  // exact, and so is t - k
        const double ks = t + SHIFTER;
        float r;
        if (decided_normal<EXP2_SHORT_EPS_LOG2>(exp2_128(bits(ks), t - (ks - SHIFTER)), r)) return r;
        return exp2_slow(x);
    }
    return exp2_edge(x);
}

float tanh(float x) {
    const uint32_t ax = bits(x) & ABS;
    const bool negative = (bits(x) >> 31) != 0;
    if (ax >= TANH_ONE) {  // +-1, infinities and NaN
        if (ax > INF) return x + x;
        return negative ? -1.0f : 1.0f;
    }
    if (ax < TANH_TINY) return x;  // zeros and subnormals too
    // e^(2|x|) - 1 = (T - 1) + T (P - 1), T = 2^(k/64) hi + lo, P = 2^(f/64):
    // T - 1 is exact where it cancels.
    int k;
    double f;
    reduce_exp(from_bits(ax) * 2.0f, k, f);
    const double pm1 = f * exp2_q(f);
    const double s = pow2(k >> 6);
    const double t = EXP2_TABLE[k & 63][0] * s;
    const double tl = EXP2_TABLE[k & 63][1] * s;
    const double em = (t - 1.0) + (tl + t * pm1);
    const double y = em / (em + 2.0);
    float r;
    if (decided<TANH_EPS_LOG2>(negative ? -y : y, r)) return r;
    return tanh_slow(x);
}

}  // namespace korva::math
