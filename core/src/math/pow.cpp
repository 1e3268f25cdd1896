// pow of two floats: 2^(y log2 x), with log2 x in double-double.
#include "korva/cr_math.hpp"
#include "math/detail.hpp"

#include <cmath>

namespace korva::math {

using namespace detail;

namespace {

// The error of y log2 x (in units of 1, not 1/128): where h is 0, |y l| = |y log2 x| < 151 and l's
// 2^-51.4 and the product's 2^-53 give 2^-43.8; elsewhere |y| < 151 2^7.47,
// so y times l's 2^-59.1 is 2^-44.44 and the product's rounding, 2^-53 of
// |y l| < 2^14.71 2^-7.1, is 2^-45.4: 2^-43.9 in all. At most 2^-44.3 of the
// result, and the kernel adds 2^-51.
constexpr int POW_EPS_LOG2 = 42;  // 2^-42

constexpr uint32_t ABS = 0x7fffffffu;
constexpr uint32_t INF = 0x7f800000u;

// 0: not an integer, 1: odd integer, 2: even integer.
int integer_kind(float y) {
    const uint32_t ay = bits(y) & ABS;
    if (ay < 0x3f800000u) return ay == 0 ? 2 : 0;
    const int e = static_cast<int>(ay >> 23) - 127;
    if (e >= 24) return 2;
    const uint32_t m = (ay & 0x7fffffu) | 0x800000u;
    const int frac_bits = 23 - e;
    if (frac_bits > 0 && (m & ((1u << frac_bits) - 1)) != 0) return 0;
    return ((m >> frac_bits) & 1u) ? 1 : 2;
}

// x = 2^E m, m in [1, 2) for a positive finite x, subnormals included.
inline void split_double(double x, int& e, double& m) {
    const uint64_t b = bits(x);
    e = static_cast<int>(b >> 52) - 1023;
    m = from_bits(static_cast<uint64_t>((b & 0xfffffffffffffull) | 0x3ff0000000000000ull));
}

// 128 log2 x = h + l for a positive finite float, in the 2^x kernel's units
// (scaling by 128 changes no rounding): h = 128 (e - log2 r) rounded to 2^-13,
// so that h times a float is exact, and l the rest, 128 log2 of m r = 1 + z
// and the table's remainder, in double. Divided by 128: |l| < 2^-7.1, within
// 2^-59.1 of the exact rest; where h is 0 (x within 2^-7 of 1, no table
// remainder) within 2^-51.4 of itself (roundings 2^-52.9, the series cut at
// z^7 2^-52); |log2 x| >= 2^-7.47 where h is not 0.
struct Log2 {
    double h, l;
};

// ax: the bits of a positive normal float, times 2^scale.
inline Log2 log2_split(uint32_t ax, int scale) {
    const int e = static_cast<int>(ax >> 23) - 127 + scale;
    const double m = from_bits((static_cast<uint64_t>(ax & 0x7fffffu) << 29) | uint64_t{0x3ff0000000000000});
    // For m >= 1.5 the row's r is about 1/(2m) and -log2 r includes the 1 of
    // taking m/2: no branch on the mantissa.
    const double* row = LOG2_TABLE[(ax >> 16) & 127];
    const double z = m * row[0] - 1.0;  // exact: 24 bits times 10, then Sterbenz
    const double* c = LOG2_POLY;
    const double a = z * INV_LN2_HI;    // exact: 27 bits times 19
    const double z2 = z * z, z4 = z2 * z2;
    // Through z^7: the rest is below 2^-52 of log2(1 + z) for |z| < 2^-7.
    const double p = ((c[0] + c[1] * z) + z2 * (c[2] + c[3] * z)) + z4 * (c[4] + c[5] * z);
    const double b = z * INV_LN2_LO + z2 * p;
    return {static_cast<double>(e * 128) + row[1], (row[2] + a) + b};  // 128 e + row[1] is exact
}

// log x in double-double, relative error about 2^-100: 2 atanh((m-1)/(m+1)).
dd log_dd(float x) {
    int e;
    double m;
    split_double(x, e, m);
    if (m > 1.4142135623730951) {
        m *= 0.5;
        e += 1;
    }
    const dd s = div(dd{m - 1.0, 0.0}, dd{m + 1.0, 0.0});
    const dd z = mul(s, s);
    dd acc = div(dd{1.0, 0.0}, 43.0);
    for (int n = 20; n >= 0; --n) acc = add(div(dd{1.0, 0.0}, static_cast<double>(2 * n + 1)), mul(z, acc));
    const dd l = mul(mul(s, acc), 2.0);
    return add(l, mul(dd{LN2_HI, LN2_LO}, static_cast<double>(e)));
}

[[gnu::noinline]] float pow_slow(float ax, float y, bool negative) {
    const dd r = exp_dd(mul(log_dd(ax), static_cast<double>(y)));
    return round_dd(negative ? dd{-r.hi, -r.lo} : r);
}

float pow_special(float x, float y) {
    const uint32_t bx = bits(x), by = bits(y);
    const uint32_t ax = bx & ABS, ay = by & ABS;
    const bool y_negative = (by >> 31) != 0;
    if (ay > INF || ax > INF) return x + y;  // NaN (x == 1 and y == 0 are handled before)
    const int kind = integer_kind(y);
    if (ay == INF) {
        if (ax == 0x3f800000u) return 1.0f;  // pow(-1, +-inf)
        const bool big = ax > 0x3f800000u;
        return big != y_negative ? from_bits(INF) : 0.0f;
    }
    // x is zero or an infinity.
    const bool odd = kind == 1;
    const bool x_negative = (bx >> 31) != 0;
    const bool inverse = (ax == 0) == y_negative;  // the result is infinite
    const float r = inverse ? from_bits(INF) : 0.0f;
    return (x_negative && odd) ? -r : r;
}

// 2^(t / 128) for t = hi + lo with |lo| <= 2^-52 |hi| and |hi| <= 160 * 128.
inline double pow_exp2(dd t) {
    const double ks = t.hi + SHIFTER;
    return exp2_128(bits(ks), (t.hi - (ks - SHIFTER)) + t.lo);  // t.hi - k is exact
}

// Results that may overflow, underflow or be subnormal.
[[gnu::noinline]] float pow_edge(dd t, float xa, float y, bool negative) {
    if (t.hi > 129.0 * 128 || t.hi < -151.0 * 128) {  // beyond the float range on either side, by more than the error
        const float r = t.hi > 0.0 ? from_bits(INF) : 0.0f;
        return negative ? -r : r;
    }
    const double yv = pow_exp2(t);
    float r;
    if (decided<POW_EPS_LOG2>(negative ? -yv : yv, r)) return r;
    return pow_slow(xa, y, negative);
}

// |x|^y, negated if negative, for ax the bits of a positive normal float
// times 2^scale and a finite y.
inline float pow_positive(uint32_t ax, int scale, float y, bool negative) {
    // 128 y log2 x = th + tl: th = y h exact, tl = y l rounded.
    const Log2 l = log2_split(ax, scale);
    const double yd = y;
    const dd t = fast_two_sum(yd * l.h, yd * l.l);  // |h| > |l| where h is not 0 (the generator checks)
    const float xa = from_bits(ax) * from_bits(static_cast<uint32_t>(127 + scale) << 23);
    // |t / 128 + 1| < 126.5: the result lies well inside the normal floats.
    if (!(std::fabs(t.hi + 128.0) < 126.5 * 128)) return pow_edge(t, xa, y, negative);
    const double yv = pow_exp2(t);
    float r;
    if (decided_normal<POW_EPS_LOG2>(negative ? -yv : yv, r)) return r;
    return pow_slow(xa, y, negative);
}

[[gnu::noinline]] float pow_general(float x, float y) {
    const uint32_t bx = bits(x), by = bits(y);
    if ((by & ABS) == 0 || bx == 0x3f800000u) return 1.0f;
    const uint32_t ax = bx & ABS, ay = by & ABS;
    if (ax == 0 || ax >= INF || ay >= INF) return pow_special(x, y);
    bool negative = false;
    if (bx >> 31) {
        const int kind = integer_kind(y);
        if (kind == 0) return (x - x) / (x - x);  // NaN: a negative number to a non-integer power
        negative = kind == 1;
    }
    if (ax < 0x00800000u) return pow_positive(bits(from_bits(ax) * 0x1p24f), -24, y, negative);  // subnormal: exact
    return pow_positive(ax, 0, y, negative);
}

}  // namespace

float pow(float x, float y) {
    // A positive normal x and a finite y: x = 1 and y = 0 give 1 exactly on the way.
    const uint32_t bx = bits(x);
    if (bx - 0x00800000u < 0x7f000000u && (bits(y) & ABS) < INF) return pow_positive(bx, 0, y, false);
    return pow_general(x, y);
}

}  // namespace korva::math
