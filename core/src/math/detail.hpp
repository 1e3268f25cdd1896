#pragma once
// Building blocks of the correctly rounded functions: bit access, exact
// double-double arithmetic without fused multiply-add, the 2^x kernels (64
// entries and five terms for tanh and the vector forms, 128 entries and four
// terms for exp, exp2 and pow), and the final rounding tests.
#include <bit>
#include <cstdint>

namespace korva::math::detail {

#include "math/constants.inc"

inline uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }
inline uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }
inline float from_bits(uint32_t b) { return std::bit_cast<float>(b); }
inline double from_bits(uint64_t b) { return std::bit_cast<double>(b); }

// 2^e for a normal double exponent.
inline double pow2(int e) { return from_bits(static_cast<uint64_t>(e + 1023) << 52); }

constexpr double SHIFTER = 0x1.8p52;

// The bits of 0x1.205968p+3, the least float whose tanh rounds to 1: tanh x
// passes 1 - 2^-25, the midpoint below 1, at x = ln(2^26 - 1) / 2 =
// 9.01091333982870837..., which lies between this float and the one before.
constexpr uint32_t TANH_ONE = 0x41102cb4u;

// The bits of 2^-12: below it tanh x rounds to x itself, as x - tanh x <
// |x|^3 / 3 is less than half the spacing of the floats below x (at least
// |x| 2^-25 for a normal x, 2^-150 for a subnormal one).
constexpr uint32_t TANH_TINY = 0x39800000u;

// Nearest integer (ties to even) of |t| < 2^51, by the add-and-subtract trick.
inline double round_to_int(double t) {
    return (t + SHIFTER) - SHIFTER;
}

// 2^(f/64) - 1 = f q(f) for |f| <= 0.5001, q with relative error 2^-51
// (Estrin's scheme: a shorter dependency chain than Horner's).
inline double exp2_q(double f) {
    const double* c = EXP2_POLY;
    const double f2 = f * f;
    return (c[0] + c[1] * f) + f2 * ((c[2] + c[3] * f) + f2 * c[4]);
}

// The short kernel: 2^((k + f) / 128) for |f| <= 0.5001 and |k / 128| < 1000,
// with k in the low bits of kb = bits(t + SHIFTER), two's complement. Relative
// error below 2^-51: table 2^-53, q's 2^-44 shrunk by |f q| < 2^-8.4 to 2^-52.4,
// the last addition's 2^-53 (the product's roundings shrink the same way).
inline double exp2_128(uint64_t kb, double f) {
    const double s = from_bits(EXP2_SCALE128[kb & 127] + (kb << 45));  // 2^(k/128); the shifter's bits leave
    const double* c = EXP2_POLY4;
    const double f2 = f * f;
    return s + (s * f) * ((c[0] + c[1] * f) + f2 * (c[2] + c[3] * f));  // s f beside the polynomial: a shorter chain
}

// The bound of e^x = exp2_128(t) for t = x 128/ln2 rounded (|t| < 2^14, so
// t's rounding and the constant's add 2^-45.5 to the kernel's 2^-51), with
// room to spare: the scalar exp and the vector forms.
constexpr int EXP_SHORT_EPS_LOG2 = 44;

// The float nearest y when every value within y * eps rounds to it.
inline bool decided_slow(double y, double eps, float& out) {
    const double d = y * eps;
    const float a = static_cast<float>(y - d);
    const float b = static_cast<float>(y + d);
    out = a;
    return a == b;
}

// decided() for eps = 2^-n: where y's float is normal, y is more than
// 2^(53-n) units of its last place from the midpoint pattern of the 29 bits
// a float drops (a unit of y's last place is at least 2^-53 y). Only integer
// operations: a shorter chain than two conversions and a compare.
template <int N>
inline bool decided(double y, float& out) {
    constexpr uint64_t TOL = uint64_t{1} << (53 - N);
    constexpr uint64_t LOW = (uint64_t{1} << 29) - 1, MID = uint64_t{1} << 28;
    const uint64_t b = bits(y);
    const uint64_t e = (b >> 52) & 0x7ff;
    if (e - (1023 - 126) > 253) return decided_slow(y, 0x1p-1 / static_cast<double>(uint64_t{1} << (N - 1)), out);
    out = static_cast<float>(y);
    return ((b - (MID - TOL)) & LOW) > 2 * TOL;
}

// decided() where y's float is known to be normal: four integer operations.
template <int N>
inline bool decided_normal(double y, float& out) {
    constexpr uint64_t TOL = uint64_t{1} << (53 - N);
    constexpr uint64_t LOW = (uint64_t{1} << 29) - 1, MID = uint64_t{1} << 28;
    out = static_cast<float>(y);
    return ((bits(y) - (MID - TOL)) & LOW) > 2 * TOL;
}

// sin(pi/2 f) and cos(pi/2 f) for |f| <= 0.5001, Estrin's scheme in z = f^2.
inline double sin_poly(double f) {
    const double* c = SIN_POLY;
    const double z = f * f, z2 = z * z;
    return f * (((c[0] + c[1] * z) + z2 * (c[2] + c[3] * z)) + (z2 * z2) * ((c[4] + c[5] * z) + z2 * c[6]));
}

inline double cos_poly(double f) {
    const double* c = COS_POLY;
    const double z = f * f, z2 = z * z;
    return ((c[0] + c[1] * z) + z2 * (c[2] + c[3] * z)) + (z2 * z2) * ((c[4] + c[5] * z) + z2 * c[6]);
}

// The reduction of sin x for 2^-12 <= |x| < 2^10 (the scalar and the vector
// forms): x 2/pi = k + f in three pieces, t1 = x TWO_OVER_PI_1 and so on: the first two products are exact, t1 - k is exact, adding t2
// either cancels exactly or rounds by 2^-53 of the sum, and so does adding
// t3. So f has a relative error of about 2^-52 however close x lies to a
// multiple of pi/2. With SIN_POLY or COS_POLY the value is within 2^-50 of
// sin x, and so is it with the huge arguments' exact reduction.
constexpr int SIN_EPS_LOG2 = 47;

// ---- double-double ----

struct dd {
    double hi, lo;
};

inline dd two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

inline dd fast_two_sum(double a, double b) {  // |a| >= |b| or a == 0
    const double s = a + b;
    return {s, b - (s - a)};
}

// Dekker's product: exact for |a|, |b| below 2^995.
inline dd two_prod(double a, double b) {
    constexpr double SPLIT = 134217729.0;  // 2^27 + 1
    const double p = a * b;
    const double ca = SPLIT * a, cb = SPLIT * b;
    const double ah = ca - (ca - a), al = a - ah;
    const double bh = cb - (cb - b), bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

inline dd add(dd a, dd b) {
    const dd s = two_sum(a.hi, b.hi);
    const dd t = two_sum(a.lo, b.lo);
    const dd u = fast_two_sum(s.hi, s.lo + t.hi);
    return fast_two_sum(u.hi, u.lo + t.lo);
}

inline dd mul(dd a, dd b) {
    const dd p = two_prod(a.hi, b.hi);
    return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline dd mul(dd a, double b) {
    const dd p = two_prod(a.hi, b);
    return fast_two_sum(p.hi, p.lo + a.lo * b);
}

inline dd div(dd a, dd b) {
    const double q1 = a.hi / b.hi;
    dd r = add(a, mul(b, -q1));
    const double q2 = r.hi / b.hi;
    r = add(r, mul(b, -q2));
    const double q3 = r.hi / b.hi;
    return add(fast_two_sum(q1, q2), dd{q3, 0.0});
}

inline dd div(dd a, double b) { return div(a, dd{b, 0.0}); }

// Relative error about 2^-98 for |a| <= 160.
inline dd exp_dd(dd a) {
    const double k = round_to_int(a.hi * (1.0 / LN2_HI));
    const dd r = add(a, mul(dd{LN2_HI, LN2_LO}, -k));  // |r| <= 0.35
    dd acc{1.0, 0.0};
    for (int n = 26; n >= 1; --n) acc = add(dd{1.0, 0.0}, div(mul(r, acc), static_cast<double>(n)));
    const double s = pow2(static_cast<int>(k));
    return {acc.hi * s, acc.lo * s};
}

// e^a - 1 for |a| <= 0.35, without the cancellation of exp_dd(a) - 1.
inline dd expm1_dd(dd a) {
    dd acc{1.0, 0.0};
    for (int n = 26; n >= 2; --n) acc = add(dd{1.0, 0.0}, div(mul(a, acc), static_cast<double>(n)));
    return mul(a, acc);
}

// The float nearest a.hi + a.lo. A value within 2^-90 of a midpoint between
// two floats is taken to be that midpoint, which then rounds to even: only
// exact midpoints (of pow) come that close.
inline float round_dd(dd a) {
    const float f = static_cast<float>(a.hi);
    const double fd = f;
    const double r = (a.hi - fd) + a.lo;  // a.hi - fd is exact
    if (r == 0.0 || (bits(f) & 0x7fffffffu) >= 0x7f800000u) return f;
    // The neighbour of f on the side of the exact value.
    const uint32_t b = bits(f);
    uint32_t nb;
    if ((b & 0x7fffffffu) == 0) {
        nb = r > 0.0 ? 1u : 0x80000001u;
    } else {
        nb = ((r > 0.0) == ((b >> 31) == 0)) ? b + 1 : b - 1;
    }
    const float g = from_bits(nb);
    const double gd = (nb & 0x7fffffffu) == 0x7f800000u ? (r > 0.0 ? 0x1p128 : -0x1p128) : static_cast<double>(g);
    const double mid = (fd + gd) * 0.5;         // exact
    const double c = (a.hi - mid) + a.lo;       // a.hi - mid is exact
    const double tol = 0x1p-90 * (a.hi < 0.0 ? -a.hi : a.hi);
    if ((c < 0.0 ? -c : c) <= tol) return (b & 1u) == 0 ? f : g;  // a midpoint: to even
    return (r > 0.0) == (c > 0.0) ? g : f;
}

}  // namespace korva::math::detail
