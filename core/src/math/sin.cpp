// sin of a float. Arguments beyond pi/4 are reduced modulo pi/2 exactly, in
// integer arithmetic against 192 bits of 2/pi, so huge arguments are as
// accurate as small ones.
#include "korva/cr_math.hpp"
#include "math/detail.hpp"

namespace korva::math {

using namespace detail;

namespace {


using u128 = unsigned __int128;

// |x| * 2/pi = q + s * 2^-128 (mod 4), q the quadrant, s in [-2^127, 2^127).
// The bits of 2/pi used reach 166 bits below the unit of the product, and s
// is the fraction cut to 128 bits: an error below 2^-127 in all.
struct Reduced {
    unsigned q;
    __int128 s;
};

Reduced reduce(uint32_t ax) {
    const uint64_t m = (ax & 0x7fffffu) | 0x800000u;
    const int e = static_cast<int>(ax >> 23) - 150;  // |x| = m 2^e, e >= -24
    // The window starts at bit i0 of 2/pi: earlier bits add multiples of 4.
    const int i0 = e - 1 > 1 ? e - 1 : 1;
    const int word = (i0 - 1) / 64, shift = (i0 - 1) % 64;
    uint64_t w[3];
    for (int i = 0; i < 3; ++i) {
        w[i] = TWO_OVER_PI_BITS[word + i] << shift;
        if (shift) w[i] |= TWO_OVER_PI_BITS[word + i + 1] >> (64 - shift);
    }
    // p = m * w, little-endian words; |x| 2/pi = p 2^-t.
    uint64_t p[4];
    u128 acc = 0;
    for (int i = 2; i >= 0; --i) {
        acc += static_cast<u128>(m) * w[i];
        p[2 - i] = static_cast<uint64_t>(acc);
        acc >>= 64;
    }
    p[3] = static_cast<uint64_t>(acc);
    const int t = 191 + i0 - e;  // 190 ..= 216
    auto at = [&](int pos) {     // the 64 bits of p from bit pos up
        const int wi = pos / 64, sh = pos % 64;
        uint64_t v = p[wi] >> sh;
        if (sh && wi + 1 < 4) v |= p[wi + 1] << (64 - sh);
        return v;
    };
    const uint64_t hi = at(t - 64), lo = at(t - 128);
    unsigned q = static_cast<unsigned>(at(t)) & 3u;
    const __int128 s = static_cast<__int128>((static_cast<u128>(hi) << 64) | lo);
    if (s < 0) q = (q + 1) & 3u;  // a fraction of 1/2 or more rounds the quadrant up
    return {q, s};
}

// s 2^-128 as a double, correct to 2^-52.
inline double fraction(__int128 s) {
    const int64_t hi = static_cast<int64_t>(s >> 64);
    const int64_t lo = static_cast<int64_t>(static_cast<uint64_t>(s) >> 11);
    return static_cast<double>(hi) * 0x1p-64 + static_cast<double>(lo) * 0x1p-117;
}

// s 2^-128 as a double-double, exact to 106 bits.
inline dd fraction_dd(__int128 s) {
    const bool negative = s < 0;
    u128 u = negative ? -static_cast<u128>(s) : static_cast<u128>(s);
    if (u == 0) return {0.0, 0.0};
    const uint64_t top = static_cast<uint64_t>(u >> 64);
    const int lz = top ? __builtin_clzll(top) : 64 + __builtin_clzll(static_cast<uint64_t>(u));
    u <<= lz;  // leading bit at 127
    const double h = static_cast<double>(static_cast<int64_t>(u >> 75));                    // 53 bits
    const double l = static_cast<double>(static_cast<int64_t>((u >> 22) & ((1ull << 53) - 1)));  // next 53
    const double sh = pow2(-53 - lz), sl = pow2(-106 - lz);
    const dd v = fast_two_sum(h * sh, l * sl);
    return negative ? dd{-v.hi, -v.lo} : v;
}

// sin r and cos r for |r| <= pi/4, by Taylor series to 2^-100.
dd sin_dd(dd r) {
    const dd z = mul(r, r);
    dd acc{1.0, 0.0};
    for (int n = 13; n >= 1; --n) acc = add(dd{1.0, 0.0}, div(mul(z, acc), -static_cast<double>(2 * n * (2 * n + 1))));
    return mul(r, acc);
}

dd cos_dd(dd r) {
    const dd z = mul(r, r);
    dd acc{1.0, 0.0};
    for (int n = 13; n >= 1; --n) acc = add(dd{1.0, 0.0}, div(mul(z, acc), -static_cast<double>((2 * n - 1) * (2 * n))));
    return acc;
}

// sin x for 2^-12 <= |x| < 2^10, reduced as detail.hpp describes, with one six-term
// polynomial for any quadrant and no branch on the quadrant (f c[6] + c[7] is
// exactly f, 1, -f or -1). Within 2^-43
// of itself (the cosine's 2^-43.5, the reduction's 2^-52), and a normal float.
constexpr int SIN_FAST_EPS_LOG2 = 42;

inline double sin_fast(float x) {
    const double xd = x;
    const double t1 = xd * TWO_OVER_PI_1, t2 = xd * TWO_OVER_PI_2, t3 = xd * TWO_OVER_PI_3;
    const uint64_t kb = bits(t1 + SHIFTER);
    const double f = ((t1 - (from_bits(kb) - SHIFTER)) + t2) + t3;
    const double* c = SINCOS_POLY6[kb & 3u];  // the quadrant's polynomial and its f or +-1
    const double z = f * f, z2 = z * z;
    const double p = ((c[0] + c[1] * z) + z2 * (c[2] + c[3] * z)) + (z2 * z2) * (c[4] + c[5] * z);
    return (f * c[6] + c[7]) * p;
}

// sin x for |x| < pi/4 (as a float, so |f| <= 0.50001): no reduction, f = x 2/pi
// within 2^-52 of itself. Within 2^-47 of sin x.
inline double sin_small(float x) {
    const double f = static_cast<double>(x) * TWO_OVER_PI;
    const double* c = SINCOS_POLY6[0];
    const double z = f * f, z2 = z * z;
    return f * (((c[0] + c[1] * z) + z2 * (c[2] + c[3] * z)) + (z2 * z2) * (c[4] + c[5] * z));
}

[[gnu::noinline]] float sin_slow(float x) {
    const uint32_t ax = bits(x) & 0x7fffffffu;
    dd y;
    if (ax < 0x3f490fdau) {  // |x| < pi/4
        y = sin_dd(dd{from_bits(ax), 0.0});
    } else {
        const Reduced red = reduce(ax);
        const dd r = mul(fraction_dd(red.s), dd{PI_2_HI, PI_2_LO});
        y = (red.q & 1u) ? cos_dd(r) : sin_dd(r);
        if (red.q & 2u) y = {-y.hi, -y.lo};
    }
    if (bits(x) >> 31) y = {-y.hi, -y.lo};
    return round_dd(y);
}

[[gnu::noinline]] float sin_huge(float x) {
    const uint32_t ax = bits(x) & 0x7fffffffu;
    if (ax >= 0x7f800000u) return x - x;  // NaN for infinities, NaN stays NaN
    const Reduced red = reduce(ax);
    const double f = fraction(red.s);
    double y = (red.q & 1u) ? cos_poly(f) : sin_poly(f);
    if ((red.q & 2u) != (bits(x) >> 31 << 1)) y = -y;
    float r;
    if (decided<SIN_EPS_LOG2>(y, r)) return r;
    return sin_slow(x);
}

}  // namespace

float sin(float x) {
    const uint32_t ax = bits(x) & 0x7fffffffu;
    if (ax - 0x39800000u < 0x44800000u - 0x39800000u) {  // 2^-12 <= |x| < 2^10
        float r;
        if (ax < 0x3f490fdbu) {
            if (decided_normal<SIN_FAST_EPS_LOG2>(sin_small(x), r)) return r;
        } else {
            if (decided_normal<SIN_FAST_EPS_LOG2>(sin_fast(x), r)) return r;
        }
        return sin_slow(x);
    }
    // Below 2^-12, x - x^3/6 lies within a quarter spacing of x; this also
    // keeps the sign of zero.
    if (ax < 0x39800000u) return x;
    return sin_huge(x);
}

}  // namespace korva::math
