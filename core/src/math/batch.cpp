// Vector forms of exp, sin and tanh: a double evaluation with a known bound
// and the same rounding test as the scalar functions, two, four or eight
// lanes at a time (tanh: two vectors of them). A lane the test decides holds
// the correctly rounded float, which is the scalar function's; lanes whose
// argument lies outside the simple range or whose rounding the bound does not
// decide go to the scalar function (tanh keeps tiny arguments and +-1 in the
// vector). Two-lane tanh has a shorter kernel of its own, with its own bound.
//
// Two lanes use x86-64's baseline SSE2; four lanes are compiled for AVX2 and
// eight for AVX-512, each chosen at run time where the processor has it
// (simd/dispatch.hpp). None uses fused multiply-add (the core builds with
// -ffp-contract=off, and no fused intrinsic is called).
#include "korva/cr_math.hpp"
#include "math/detail.hpp"
#include "simd/dispatch.hpp"
#include "simd/vec.hpp"

#include <immintrin.h>

#include <type_traits>
#include <utility>

namespace korva::math {

using namespace detail;

namespace {

// W doubles (or their bits) and W floats (or their bits, signed or not).
using simd::Doubles;
using simd::Floats;
using simd::Ints;
using simd::UInt64s;
using simd::UInts;

// One vector type's bits as another's of the same size.
template <typename To, typename From>
[[gnu::always_inline]] inline To as(From v) {
    static_assert(sizeof(To) == sizeof(From));
    To r;
    __builtin_memcpy(&r, &v, sizeof r);
    return r;
}

template <int W>
[[gnu::always_inline]] inline UInt64s<W> as_u(Doubles<W> v) {
    UInt64s<W> r;
    __builtin_memcpy(&r, &v, sizeof r);
    return r;
}
template <int W>
[[gnu::always_inline]] inline Doubles<W> as_d(UInt64s<W> v) {
    Doubles<W> r;
    __builtin_memcpy(&r, &v, sizeof r);
    return r;
}

// Lanes first, first + step, ... of lo and hi side by side (I counts them).
template <int First, int Step, typename V, int... I>
[[gnu::always_inline]] inline auto pick(V lo, V hi, std::integer_sequence<int, I...>) {
    return __builtin_shufflevector(lo, hi, (First + Step * I)...);
}

// Two W-lane vectors as one of 2W lanes.
template <int W, typename V>
[[gnu::always_inline]] inline auto concat(V lo, V hi) {
    return pick<0, 1>(lo, hi, std::make_integer_sequence<int, 2 * W>{});
}

// What the generic vector extensions do not compile well here: the table
// lookup and 16-lane comparisons (floats to doubles and the test of a whole
// mask are simd::to_doubles and simd::all). The AVX-512 forms are functions
// of that target, inlined into their entry points by flattening (an
// always-inline function must not call across targets).
template <int W>
struct Isa;
template <>
struct Isa<2> {
    // The pairs of EXP2_TABLE at byte offsets j, each loaded whole: the high
    // and the low parts.
    static const double* pair(uint64_t j) {
        return reinterpret_cast<const double*>(reinterpret_cast<const char*>(EXP2_TABLE) + j);
    }
};
#define AVX512 KORVA_TARGET_AVX512
template <>
struct Isa<8> {
    // Pairs 0, 2, 4 and 6 in one vector, the odd ones in the other, then
    // interleaved, as in four lanes: faster here than two gathers, and as
    // fast as the table's columns held in vectors and permuted.
    [[gnu::target(AVX512)]] static Doubles<8> four(UInt64s<8> j, int first) {
        Doubles<2> p[4];
        for (int k = 0; k < 4; ++k) __builtin_memcpy(&p[k], Isa<2>::pair(j[first + 2 * k]), sizeof p[k]);
        return concat<4>(concat<2>(p[0], p[1]), concat<2>(p[2], p[3]));
    }
    [[gnu::target(AVX512)]] static void table(UInt64s<8> j, Doubles<8>& hi, Doubles<8>& lo) {
        const Doubles<8> a = four(j, 0), b = four(j, 1);
        hi = __builtin_shufflevector(a, b, 0, 8, 2, 10, 4, 12, 6, 14);
        lo = __builtin_shufflevector(a, b, 1, 9, 3, 11, 5, 13, 7, 15);
    }
    // Lane by lane a > b, as a mask. GCC 12 expands generic comparisons of
    // 16 lanes one lane at a time when they are combined in a function not
    // compiled for AVX-512 and inlined into one that is (three times slower
    // than four lanes). The narrower forms keep the generic comparisons in
    // place: through a function, even an inlined one, four lanes came out
    // 7% slower.
    [[gnu::target(AVX512)]] static Ints<16> greater(Ints<16> a, Ints<16> b) {
        return reinterpret_cast<Ints<16>>(
            _mm512_movm_epi32(_mm512_cmpgt_epi32_mask(reinterpret_cast<__m512i>(a), reinterpret_cast<__m512i>(b))));
    }
};

// decided<N>() lane by lane: the rounding is decided and the float is
// normal. The tested fields fit 32 bits, where SSE2 has compares.
template <int N, int W>
[[gnu::always_inline]] inline UInts<W> decided_lanes(Doubles<W> y) {
    using u32 = UInts<W>;
    constexpr uint32_t TOL = uint32_t{1} << (53 - N);
    constexpr uint32_t LOW = (uint32_t{1} << 29) - 1, MID = uint32_t{1} << 28;
    const UInt64s<W> b = as_u<W>(y);
    const u32 e = __builtin_convertvector(b >> 52, u32) & 0x7ff;
    const u32 low = __builtin_convertvector(b & LOW, u32);
    const u32 normal = (e - (1023 - 126)) <= 253;
    const u32 far = ((low - (MID - TOL)) & LOW) > 2 * TOL;
    return normal & far;
}

// T 2^(k >> 6) from the shifter's bits, as the scalar kernel forms it: the
// low bits of t + SHIFTER hold k, so (kb << 46) keeps k >> 6 in the exponent.
template <int W>
[[gnu::always_inline]] inline Doubles<W> table_scale(UInt64s<W> kb, int column, uint64_t bias) {
    Doubles<W> t;
    for (int l = 0; l < W; ++l) t[l] = EXP2_TABLE[kb[l] & 63][column];
    return as_d<W>(as_u<W>(t) + ((kb << 46) & 0xfff0000000000000ull) + bias);
}

template <int W>
[[gnu::always_inline]] inline Doubles<W> exp2_q(Doubles<W> f) {
    const double* c = EXP2_POLY;
    const Doubles<W> f2 = f * f;
    return (c[0] + c[1] * f) + f2 * ((c[2] + c[3] * f) + f2 * c[4]);
}

// The floats of y where decided, else the scalar function's.
template <int W>
[[gnu::always_inline]] inline void store(float* out, const float (&x)[W], Doubles<W> y, UInts<W> ok,
                                         float (*scalar)(float)) {
    const Floats<W> r = __builtin_convertvector(y, Floats<W>);
    bool all = true;
    for (int l = 0; l < W; ++l) all &= ok[l] != 0;
    if (all) {
        __builtin_memcpy(out, &r, sizeof r);
        return;
    }
    for (int l = 0; l < W; ++l) out[l] = ok[l] ? r[l] : scalar(x[l]);
}

// The frame of every vector form: W arguments at a time go through `kernel`
// when all of them lie in its range (`in_range` on |x|'s bits), through the
// scalar function otherwise, and so do the last n mod W.
template <int W, typename InRange, typename Kernel>
[[gnu::always_inline]] inline void each_lanes(const float* in, float* out, size_t n, float (*scalar)(float),
                                              InRange in_range, Kernel kernel) {
    size_t i = 0;
    for (; i + W <= n; i += W) {
        float xs[W];
        bool simple = true;
        for (int l = 0; l < W; ++l) {
            xs[l] = in[i + l];
            simple &= in_range(bits(xs[l]) & 0x7fffffffu);
        }
        if (!simple) {
            for (int l = 0; l < W; ++l) out[i + l] = scalar(xs[l]);
            continue;
        }
        kernel(xs, out + i);
    }
    for (; i < n; ++i) out[i] = scalar(in[i]);
}

// GCC builds integer vector constants from immediates inside the loop, three
// instructions each; made opaque before it (through memory, which needs no
// vector registers of the width), they stay in registers or are loaded as
// operands.
template <typename V>
[[gnu::always_inline]] inline V opaque(V v) {
    asm("" : "+m"(v));
    return v;
}

// Lane by lane all ones where q is odd. SSE2 has no 64-bit compare (GCC
// goes through general registers, lane by lane): the low bit moved to the
// top, spread over the high word and copied to the low one.
template <int W>
[[gnu::always_inline]] inline UInt64s<W> odd_lanes(UInt64s<W> q) {
    if constexpr (W == 2) {
        const __m128i top = _mm_srai_epi32(_mm_slli_epi64(reinterpret_cast<__m128i>(q), 63), 31);
        return reinterpret_cast<UInt64s<W>>(_mm_shuffle_epi32(top, _MM_SHUFFLE(3, 3, 1, 1)));
    } else {
        return (q & 1) != 0;
    }
}

// With eight lanes exp and tanh take 2^(j/16), every fourth entry of the
// table, hi and lo in two vectors each, so that a lookup is one permute
// (whose index is the low four bits of k); the polynomial then covers
// 2^(f/16) - 1, with two terms more.
struct Table16 {
    Doubles<8> hi0, hi1, lo0, lo1;
    UInt64s<8> exponent = opaque(UInt64s<8>{} + 0xfff0000000000000ull), bias = opaque(UInt64s<8>{} + (uint64_t{1023} << 52));
    Table16() {
        for (int j = 0; j < 8; ++j) {
            hi0[j] = EXP2_TABLE[4 * j][0];
            hi1[j] = EXP2_TABLE[4 * (j + 8)][0];
            lo0[j] = EXP2_TABLE[4 * j][1];
            lo1[j] = EXP2_TABLE[4 * (j + 8)][1];
        }
        hi0 = opaque(hi0);
        hi1 = opaque(hi1);
        lo0 = opaque(lo0);
        lo1 = opaque(lo1);
    }
};

// 2^(f/16) - 1 = f * exp2_16_q(f).
[[gnu::target(AVX512)]] inline Doubles<8> exp2_16_q(Doubles<8> f) {
    const double* q = EXP2_16_POLY;
    const Doubles<8> f2 = f * f;
    return ((q[0] + q[1] * f) + f2 * (q[2] + q[3] * f)) + (f2 * f2) * ((q[4] + q[5] * f) + f2 * q[6]);
}

// The table's hi or lo column at k & 15 (the permute's index is the low
// four bits of the lane).
[[gnu::target(AVX512)]] inline Doubles<8> column16(UInt64s<8> kb, Doubles<8> first, Doubles<8> second) {
    return reinterpret_cast<Doubles<8>>(_mm512_permutex2var_pd(
        reinterpret_cast<__m512d>(first), reinterpret_cast<__m512i>(kb), reinterpret_cast<__m512d>(second)));
}

// 2^(k / 16) from kb, the bits of k + SHIFTER: the entry with k >> 4 added
// to its exponent.
[[gnu::target(AVX512)]] inline Doubles<8> exp_scale16(UInt64s<8> kb, const Table16& c) {
    return as_d<8>(as_u<8>(column16(kb, c.hi0, c.hi1)) + ((kb << 48) & c.exponent));
}

template <int W>
[[gnu::always_inline]] inline void exp_lanes(const float* in, float* out, size_t n) {
    // |x| < 87: a normal result. With eight lanes the table is tanh's of
    // sixteen entries (see Table16), looked up by a permute.
    const std::conditional_t<W == 8, Table16, char> table{};
    each_lanes<W>(
        in, out, n, exp, [](uint32_t ax) { return ax < 0x42ae0000u; },
        [&](const float(&xs)[W], float* o) __attribute__((always_inline)) {
            Doubles<W> x;
            for (int l = 0; l < W; ++l) x[l] = xs[l];
            if constexpr (W == 8) {
                const Doubles<W> t = x * (EXP_SCALE_HI * 0.25);
                const Doubles<W> tl = x * (EXP_SCALE_LO * 0.25);
                const Doubles<W> ks = t + SHIFTER;
                const Doubles<W> k = ks - SHIFTER;
                const Doubles<W> f = (t - k) + tl;
                const Doubles<W> y = exp_scale16(as_u<W>(ks), table) * (1.0 + f * exp2_16_q(f));
                store<W>(o, xs, y, decided_lanes<48, W>(y), exp);
            } else {
                const Doubles<W> t = x * EXP_SCALE_HI;
                const Doubles<W> tl = x * EXP_SCALE_LO;
                const Doubles<W> ks = t + SHIFTER;
                const Doubles<W> k = ks - SHIFTER;
                const Doubles<W> f = (t - k) + tl;
                const Doubles<W> s = table_scale<W>(as_u<W>(ks), 0, 0);
                const Doubles<W> y = s * (1.0 + f * exp2_q<W>(f));
                store<W>(o, xs, y, decided_lanes<48, W>(y), exp);
            }
        });
}

// tanh of 2W floats with eight lanes (two and four lanes: tanh_two and
// tanh_four, below): the floats and, lane by lane, whether they are the
// correctly rounded values. |x| < TANH_TINY (zeros, and the subnormals of a
// tail fading out) gives x itself, |x| >= TANH_ONE gives +-1,
// NaN is left to the scalar function; the rest takes the scalar function's
// double evaluation in its form on the sixteen-entry table (whose error is
// smaller still), on |x| (tanh is odd, and rounding to
// nearest is symmetric, so the sign goes on at the end) clamped so that the
// other lanes stay finite. Lanes are decided by the scalar function's
// rounding test, with the same bound; the exhaustive check (tools/mathcheck
// tanh-vector) compares every float.

template <int W>
struct TanhConsts {
    using u = UInt64s<W>;
    using w = UInts<2 * W>;
    using s = Ints<2 * W>;
    u exponent = opaque(u{} + 0xfff0000000000000ull),
      bias = opaque(u{} + (uint64_t{1023} << 52));
    w abs = opaque(w{} + 0x7fffffffu), sign = opaque(w{} + 0x80000000u), one = opaque(w{} + bits(1.0f));
    s tanh_one = opaque(s{} + static_cast<int32_t>(TANH_ONE)), past_inf = opaque(s{} + 0x7f800001);
    s tanh_tiny = opaque(s{} + static_cast<int32_t>(TANH_TINY));
    s e_mask = opaque(s{} + 0x7ff), e_min = opaque(s{} + (1023 - 127)), e_max = opaque(s{} + (1023 + 128));
    s low = opaque(s{} + ((1 << 29) - 1)), mid = opaque(s{} + ((1 << 28) - (1 << (53 - 46)))),
      tol = opaque(s{} + (2 << (53 - 46)));
};

[[gnu::target(AVX512)]] inline Doubles<8> tanh_abs16(Doubles<8> a, const Table16& c) {
    const Doubles<8> t0 = a * (EXP_SCALE_HI * 0.25);  // 16/ln2 hi: a power of two off 64/ln2's, exact times a float
    const Doubles<8> tl0 = a * (EXP_SCALE_LO * 0.25);
    const Doubles<8> ks = t0 + SHIFTER;
    const Doubles<8> k = ks - SHIFTER;
    const Doubles<8> f = (t0 - k) + tl0;
    const Doubles<8> pm1 = f * exp2_16_q(f);
    const UInt64s<8> kb = as_u<8>(ks);
    const Doubles<8> s = as_d<8>(((kb << 48) & c.exponent) + c.bias);
    const Doubles<8> th = column16(kb, c.hi0, c.hi1), tlo = column16(kb, c.lo0, c.lo1);
    const Doubles<8> tt = th * s;
    const Doubles<8> tl = tlo * s;
    const Doubles<8> em = (tt - 1.0) + (tl + tt * pm1);
    return em / (em + 2.0);
}

// Two vectors a step: twice the work between the loads and the stores. The
// rounding test is decided_lanes<46>'s, on both vectors' words at once. A step
// of only such x and +-1 (silence, or a stretch driven hard) skips the kernel.
template <int W>
[[gnu::always_inline]] inline void tanh_step(Floats<2 * W> x, Floats<2 * W>& r, UInts<2 * W>& ok, const TanhConsts<W>& c,
                                             const Table16* c16 = nullptr) {
    constexpr int F = 2 * W;
    using s = Ints<F>;
    const UInts<F> xb = as<UInts<F>>(x);
    const UInts<F> ax = xb & c.abs;
    const s sa = as<s>(ax);  // below 2^31: signed compares
    UInts<F> tiny, one;
    s small;
    if constexpr (W == 8) {  // see Isa<8>::greater
        tiny = as<UInts<F>>(Isa<8>::greater(c.tanh_tiny, sa));
        small = Isa<8>::greater(c.tanh_one, sa);
        one = as<UInts<F>>(Isa<8>::greater(c.past_inf, sa) & ~small);
    } else {
        tiny = as<UInts<F>>(c.tanh_tiny > sa);
        small = c.tanh_one > sa;
        one = as<UInts<F>>((c.past_inf > sa) & ~small);  // not NaN
    }
    const UInts<F> sign = xb & c.sign;
    const UInts<F> fixed = (ax & tiny) | (c.one & one);
    if (simd::all(tiny | one)) {
        r = as<Floats<F>>(fixed | sign);
        ok = tiny | one;
        return;
    }
    const double clamp = 2.0 * static_cast<double>(from_bits(TANH_ONE));
    Doubles<W> y[2];
    for (int h = 0; h < 2; ++h) {
        const Doubles<W> a = simd::to_doubles(as<Floats<F>>(ax), h) * 2.0;  // exact, as 2|x| in float
        const Doubles<W> clamped = a < clamp ? a : clamp;            // NaN too
        y[h] = tanh_abs16(clamped, *c16);
    }
    const Floats<F> ry = concat<W>(__builtin_convertvector(y[0], Floats<W>), __builtin_convertvector(y[1], Floats<W>));
    const s w0 = as<s>(y[0]), w1 = as<s>(y[1]);
    const s low = pick<0, 2>(w0, w1, std::make_integer_sequence<int, F>{});
    const s high = pick<1, 2>(w0, w1, std::make_integer_sequence<int, F>{});
    const s e = (high >> 20) & c.e_mask;
    // The subtraction wraps, as the scalar test's does: in unsigned lanes.
    const s rest = as<s>(as<UInts<F>>(low) - as<UInts<F>>(c.mid)) & c.low;
    s decided;
    if constexpr (W == 8)
        decided = Isa<8>::greater(e, c.e_min) & Isa<8>::greater(c.e_max, e) & Isa<8>::greater(rest, c.tol);
    else
        decided = (e > c.e_min) & (c.e_max > e) & (rest > c.tol);
    r = as<Floats<F>>((as<UInts<F>>(ry) & ~(tiny | one)) | fixed | sign);
    ok = as<UInts<F>>(decided & small) | tiny | one;
}

// 2W floats a step, and the tail padded with zeros to a step: `step` gives a
// step's floats and which of them are decided; the others take `scalar`'s.
template <int W, typename Scalar, typename Step>
[[gnu::always_inline]] inline void in_steps(const float* in, float* out, size_t n, Scalar scalar, Step step) {
    constexpr int F = 2 * W;
    const auto fix = [&](const float* x, float* o, UInts<F> ok, size_t m) __attribute__((always_inline)) {
        for (size_t l = 0; l < m; ++l)
            if (!ok[l]) o[l] = scalar(x[l]);
    };
    size_t i = 0;
    for (; i + F <= n; i += F) {
        Floats<F> x, r;
        __builtin_memcpy(&x, in + i, sizeof x);
        const UInts<F> ok = step(x, r);
        __builtin_memcpy(out + i, &r, sizeof r);
        if (!simd::all(ok)) {
            float xs[F];
            __builtin_memcpy(xs, &x, sizeof xs);  // out may be in
            fix(xs, out + i, ok, F);
        }
    }
    if (i < n) {
        float xs[F] = {}, rs[F];
        const size_t m = n - i;
        __builtin_memcpy(xs, in + i, m * sizeof(float));
        Floats<F> x, r;
        __builtin_memcpy(&x, xs, sizeof x);
        const UInts<F> ok = step(x, r);
        __builtin_memcpy(rs, &r, sizeof rs);
        fix(xs, rs, ok, m);
        __builtin_memcpy(out + i, rs, m * sizeof(float));
    }
}

template <int W>
[[gnu::always_inline]] inline void tanh_lanes(const float* in, float* out, size_t n) {
    constexpr int F = 2 * W;
    const TanhConsts<W> c;
    // The sixteen-entry table only where it is used.
    const std::conditional_t<W == 8, Table16, char> table{};
    const Table16* c16 = nullptr;
    if constexpr (W == 8) c16 = &table;
    const auto scalar = [](float x) __attribute__((always_inline)) { return tanh(x); };
    in_steps<W>(in, out, n, scalar, [&](Floats<F> x, Floats<F>& r) __attribute__((always_inline)) {
        UInts<F> ok;
        tanh_step<W>(x, r, ok, c, c16);
        return ok;
    });
}


// tanh with two lanes (SSE2) takes e^(2|x|) - 1 from the short 2^x kernel,
// exp's: 2|x| / ln2 = (k + f) / 128 with |f| <= 1/2, and
//     e^(2|x|) - 1 = (S - 1) + S (f q(f)),   S = 2^(k / 128) (EXP2_SCALE128),
// q = EXP2_POLY4; then y = em / (em + 2). The relative error of y is below
// 2^-43 (see TANH_TWO_EPS_LOG2), so the lanes are decided with room to spare
// at 2^-41, and a decided lane holds the correctly rounded float, the scalar
// function's. Tiny arguments, +-1 and NaN are handled as in the wider forms.
//
// Each 64 floats go through three loops: the reductions and table lookups,
// the polynomials and divisions, then the rounding tests. Their chains are
// short enough for the processor to overlap steps; in the one loop of the
// wider forms each step waited on its own divisions, and with two lanes that
// form ran at less than half this one's speed.
namespace tanh_two {

// The error bound of y, for |x| in [2^-12, TANH_ONE):
// - the reduction: t = |x| * RN(256/ln2) rounded is within 2^-52 t of exact,
//   which moves e^(2|x|) by 2|x| 2^-52 of itself and em = e^(2|x|) - 1 by
//   2^-52 (2|x| + 1) < 2^-47.7 of itself (2|x| < 18.03);
// - S's rounding, 2^-53 of S, is at most S/em < 371 times that of em where
//   em cancels most (k = 1, f = -1/2): 2^-44.5 (k = 0: S = 1 is exact);
// - q's relative error, 2^-44.0 on |f| <= 0.5001, reaches em times
//   S |f q| / em <= 1.003;
// - the roundings of S - 1 (exact for S <= 2), q, f q, S (f q) and their
//   sum: below 2^-50 of em;
// - em + 2 and the division: 2^-52; em's error reaches y times
//   2 / (em + 2) <= 1.
// Together below 2^-43.1.
constexpr int TANH_TWO_EPS_LOG2 = 41;

constexpr size_t STEPS = 16;  // of 4 floats

[[gnu::always_inline]] inline __m128d d2(double v) { return _mm_set1_pd(v); }
[[gnu::always_inline]] inline __m128i i4(uint32_t v) { return _mm_set1_epi32(static_cast<int32_t>(v)); }

// For two doubles a = |x|: f, and S as a double.
[[gnu::always_inline]] inline void reduce(__m128d a, __m128d& f, __m128d& scale) {
    const __m128d t = _mm_mul_pd(a, d2(2.0 * EXP_SCALE128));
    const __m128d ks = _mm_add_pd(t, d2(SHIFTER));
    f = _mm_sub_pd(t, _mm_sub_pd(ks, d2(SHIFTER)));  // t - k is exact
    // The low bits of ks hold k: the table's entry at k & 127, k << 45 added
    // to its bits (see EXP2_SCALE128).
    const __m128i kb = _mm_castpd_si128(ks);
    const auto entry = [](__m128i v) __attribute__((always_inline)) {
        return reinterpret_cast<const double*>(EXP2_SCALE128 + (static_cast<uint64_t>(_mm_cvtsi128_si64(v)) & 127));
    };
    const __m128d pair = _mm_loadh_pd(_mm_load_sd(entry(kb)), entry(_mm_unpackhi_epi64(kb, kb)));
    scale = _mm_castsi128_pd(_mm_add_epi64(_mm_castpd_si128(pair), _mm_slli_epi64(kb, 45)));
}

// y = em / (em + 2) from reduce()'s f and S.
[[gnu::always_inline]] inline __m128d quotient(__m128d f, __m128d scale) {
    const double* c = EXP2_POLY4;
    const __m128d f2 = _mm_mul_pd(f, f);
    const __m128d q = _mm_add_pd(_mm_add_pd(d2(c[0]), _mm_mul_pd(d2(c[1]), f)),
                                 _mm_mul_pd(f2, _mm_add_pd(d2(c[2]), _mm_mul_pd(d2(c[3]), f))));
    const __m128d em = _mm_add_pd(_mm_sub_pd(scale, d2(1.0)), _mm_mul_pd(scale, _mm_mul_pd(f, q)));
    return _mm_div_pd(em, _mm_add_pd(em, d2(2.0)));
}

// The four floats of a step from x and the two quotients of its halves: tiny
// |x| gives x, |x| >= TANH_ONE +-1; the others y with x's sign where the
// rounding is decided (y's float is normal there), else the scalar function.
[[gnu::always_inline]] inline void finish(const float* in, float* out, const __m128d* y) {
    constexpr uint32_t TOL = uint32_t{1} << (53 - TANH_TWO_EPS_LOG2);
    const __m128 x = _mm_loadu_ps(in);
    const __m128i xb = _mm_castps_si128(x);
    const __m128i ax = _mm_and_si128(xb, i4(0x7fffffffu));  // below 2^31: signed compares
    const __m128i tiny = _mm_cmpgt_epi32(i4(TANH_TINY), ax);
    const __m128i small = _mm_cmpgt_epi32(i4(TANH_ONE), ax);
    const __m128i one = _mm_andnot_si128(small, _mm_cmpgt_epi32(i4(0x7f800001u), ax));  // not NaN
    const __m128i fixed = _mm_or_si128(_mm_and_si128(ax, tiny), _mm_and_si128(i4(bits(1.0f)), one));
    const __m128i set = _mm_or_si128(tiny, one);
    const __m128i sign = _mm_and_si128(xb, i4(0x80000000u));
    __m128i r, ok;
    if (_mm_movemask_ps(_mm_castsi128_ps(set)) == 0xf) {
        r = _mm_or_si128(fixed, sign);
        ok = set;
    } else {
        const __m128 ry = _mm_movelh_ps(_mm_cvtpd_ps(y[0]), _mm_cvtpd_ps(y[1]));
        // decided<N>()'s test on the low words of the four doubles; the
        // subtraction wraps, as the scalar test's does.
        const __m128i low = _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(y[0]), _mm_castpd_ps(y[1]), 0x88));
        const __m128i rest = _mm_and_si128(_mm_sub_epi32(low, i4((1u << 28) - TOL)), i4((1u << 29) - 1));
        const __m128i decided = _mm_cmpgt_epi32(rest, i4(2 * TOL));
        r = _mm_or_si128(_mm_or_si128(_mm_andnot_si128(set, _mm_castps_si128(ry)), fixed), sign);
        ok = _mm_or_si128(_mm_and_si128(decided, small), set);
    }
    _mm_storeu_ps(out, _mm_castsi128_ps(r));
    const int decided_lanes = _mm_movemask_ps(_mm_castsi128_ps(ok));
    if (decided_lanes != 0xf) {
        float xs[4];
        _mm_storeu_ps(xs, x);  // out may be in
        for (int l = 0; l < 4; ++l)
            if (!(decided_lanes >> l & 1)) out[l] = tanh(xs[l]);
    }
}

// The kernel's two loops on the steps listed (or on all of them).
template <bool ALL>
[[gnu::always_inline]] inline void kernel(const float* in, const uint32_t* listed, size_t count, __m128d* y) {
    __m128d f[2 * STEPS], scale[2 * STEPS];
    for (size_t c = 0; c < count; ++c) {
        const size_t j = ALL ? c : listed[c];
        const __m128 ax = _mm_and_ps(_mm_loadu_ps(in + 4 * j), _mm_castsi128_ps(i4(0x7fffffffu)));
        const __m128 a = _mm_min_ps(ax, _mm_castsi128_ps(i4(TANH_ONE)));  // NaN too: the table index stays small
        reduce(_mm_cvtps_pd(a), f[2 * c], scale[2 * c]);
        reduce(_mm_cvtps_pd(_mm_movehl_ps(a, a)), f[2 * c + 1], scale[2 * c + 1]);
    }
    for (size_t c = 0; c < count; ++c) {
        const size_t j = ALL ? c : listed[c];
        y[2 * j] = quotient(f[2 * c], scale[2 * c]);
        y[2 * j + 1] = quotient(f[2 * c + 1], scale[2 * c + 1]);
    }
}

// steps * 4 floats (out may be in). Steps of only tiny |x| and +-1 (silence,
// or a stretch driven hard) skip the kernel.
[[gnu::always_inline]] inline void block(const float* in, float* out, size_t steps) {
    uint32_t listed[STEPS];
    size_t count = 0;
    for (size_t j = 0; j < steps; ++j) {
        const __m128i ax = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * j)), i4(0x7fffffffu));
        // finish()'s test: a step is listed unless each lane is tiny or +-1.
        const __m128i tiny = _mm_cmpgt_epi32(i4(TANH_TINY), ax);
        const __m128i one = _mm_and_si128(_mm_cmpgt_epi32(ax, i4(TANH_ONE - 1)), _mm_cmpgt_epi32(i4(0x7f800001u), ax));
        listed[count] = static_cast<uint32_t>(j);
        count += _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(tiny, one))) != 0xf;
    }
    __m128d y[2 * STEPS];
    if (count == steps)
        kernel<true>(in, listed, count, y);
    else
        kernel<false>(in, listed, count, y);
    for (size_t j = 0; j < steps; ++j) finish(in + 4 * j, out + 4 * j, y + 2 * j);
}

void run(const float* in, float* out, size_t n) {
    size_t i = 0;
    for (; i + 4 * STEPS <= n; i += 4 * STEPS) block(in + i, out + i, STEPS);
    if (i < n) {  // padded with zeros to a whole step
        float xs[4 * STEPS] = {}, rs[4 * STEPS];
        const size_t m = n - i;
        __builtin_memcpy(xs, in + i, m * sizeof(float));
        block(xs, rs, (m + 3) / 4);
        __builtin_memcpy(out + i, rs, m * sizeof(float));
    }
}

}  // namespace tanh_two

// tanh with four lanes (AVX2): tanh_two's kernel, bound and loops, eight
// floats a step in two vectors of four doubles.
namespace tanh_four {

using tanh_two::STEPS;
using tanh_two::TANH_TWO_EPS_LOG2;
#define AVX2_INLINE gnu::target("avx2"), gnu::always_inline

[[AVX2_INLINE]] inline __m256d d4(double v) { return _mm256_set1_pd(v); }
[[AVX2_INLINE]] inline __m256i i8(uint32_t v) { return _mm256_set1_epi32(static_cast<int32_t>(v)); }
[[AVX2_INLINE]] inline __m256i q4(uint64_t v) { return _mm256_set1_epi64x(static_cast<int64_t>(v)); }

[[AVX2_INLINE]] inline void reduce(__m256d a, __m256d& f, __m256d& scale) {
    const __m256d t = _mm256_mul_pd(a, d4(2.0 * EXP_SCALE128));
    const __m256d ks = _mm256_add_pd(t, d4(SHIFTER));
    f = _mm256_sub_pd(t, _mm256_sub_pd(ks, d4(SHIFTER)));  // t - k is exact
    const __m256i kb = _mm256_castpd_si256(ks);
    // Four loads: faster here than a gather.
    const __m128i lo = _mm256_castsi256_si128(kb), hi = _mm256_extracti128_si256(kb, 1);
    const auto at = [](uint64_t b) { return reinterpret_cast<const double*>(EXP2_SCALE128 + (b & 127)); };
    const __m128d e0 = _mm_loadh_pd(_mm_load_sd(at(static_cast<uint64_t>(_mm_cvtsi128_si64(lo)))),
                                    at(static_cast<uint64_t>(_mm_extract_epi64(lo, 1))));
    const __m128d e1 = _mm_loadh_pd(_mm_load_sd(at(static_cast<uint64_t>(_mm_cvtsi128_si64(hi)))),
                                    at(static_cast<uint64_t>(_mm_extract_epi64(hi, 1))));
    const __m256i entry = _mm256_castpd_si256(_mm256_insertf128_pd(_mm256_castpd128_pd256(e0), e1, 1));
    scale = _mm256_castsi256_pd(_mm256_add_epi64(entry, _mm256_slli_epi64(kb, 45)));
}

[[AVX2_INLINE]] inline __m256d quotient(__m256d f, __m256d scale) {
    const double* c = EXP2_POLY4;
    const __m256d f2 = _mm256_mul_pd(f, f);
    const __m256d q = _mm256_add_pd(_mm256_add_pd(d4(c[0]), _mm256_mul_pd(d4(c[1]), f)),
                                    _mm256_mul_pd(f2, _mm256_add_pd(d4(c[2]), _mm256_mul_pd(d4(c[3]), f))));
    const __m256d em = _mm256_add_pd(_mm256_sub_pd(scale, d4(1.0)), _mm256_mul_pd(scale, _mm256_mul_pd(f, q)));
    return _mm256_div_pd(em, _mm256_add_pd(em, d4(2.0)));
}

// Lanes tiny or +-1, and the rest: as tanh_two's finish().
[[AVX2_INLINE]] inline __m256i fixed_lanes(__m256i ax, __m256i& tiny, __m256i& one) {
    tiny = _mm256_cmpgt_epi32(i8(TANH_TINY), ax);
    one = _mm256_andnot_si256(_mm256_cmpgt_epi32(i8(TANH_ONE), ax), _mm256_cmpgt_epi32(i8(0x7f800001u), ax));
    return _mm256_or_si256(tiny, one);
}

// decided<N>()'s test on each double's bits, as a bit per lane.
[[AVX2_INLINE]] inline int decided_bits(__m256d y) {
    constexpr uint64_t TOL = uint64_t{1} << (53 - TANH_TWO_EPS_LOG2);
    const __m256i rest = _mm256_and_si256(_mm256_sub_epi64(_mm256_castpd_si256(y), q4((uint64_t{1} << 28) - TOL)),
                                          q4((uint64_t{1} << 29) - 1));
    return _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(rest, q4(2 * TOL))));
}

[[AVX2_INLINE]] inline void finish(const float* in, float* out, const __m256d* y) {
    const __m256 x = _mm256_loadu_ps(in);
    const __m256i xb = _mm256_castps_si256(x);
    const __m256i ax = _mm256_and_si256(xb, i8(0x7fffffffu));  // below 2^31: signed compares
    __m256i tiny, one;
    const __m256i set = fixed_lanes(ax, tiny, one);
    const __m256i fixed = _mm256_or_si256(_mm256_and_si256(ax, tiny), _mm256_and_si256(i8(bits(1.0f)), one));
    const __m256i sign = _mm256_and_si256(xb, i8(0x80000000u));
    const int set_bits = _mm256_movemask_ps(_mm256_castsi256_ps(set));
    __m256i r;
    int ok;
    if (set_bits == 0xff) {
        r = _mm256_or_si256(fixed, sign);
        ok = 0xff;
    } else {
        const __m256 ry = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(y[0])), _mm256_cvtpd_ps(y[1]), 1);
        r = _mm256_or_si256(_mm256_or_si256(_mm256_andnot_si256(set, _mm256_castps_si256(ry)), fixed), sign);
        // In range and decided (y's float is normal there), or fixed.
        const int small = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(i8(TANH_ONE), ax)));
        ok = ((decided_bits(y[0]) | decided_bits(y[1]) << 4) & small) | set_bits;
    }
    _mm256_storeu_ps(out, _mm256_castsi256_ps(r));
    if (ok != 0xff) {
        float xs[8];
        _mm256_storeu_ps(xs, x);  // out may be in
        for (int l = 0; l < 8; ++l)
            if (!(ok >> l & 1)) out[l] = tanh(xs[l]);
    }
}

template <bool ALL>
[[AVX2_INLINE]] inline void kernel(const float* in, const uint32_t* listed, size_t count, __m256d* y) {
    __m256d f[2 * STEPS], scale[2 * STEPS];
    for (size_t c = 0; c < count; ++c) {
        const size_t j = ALL ? c : listed[c];
        const __m256 ax = _mm256_and_ps(_mm256_loadu_ps(in + 8 * j), _mm256_castsi256_ps(i8(0x7fffffffu)));
        const __m256 a = _mm256_min_ps(ax, _mm256_castsi256_ps(i8(TANH_ONE)));  // NaN too
        reduce(_mm256_cvtps_pd(_mm256_castps256_ps128(a)), f[2 * c], scale[2 * c]);
        reduce(_mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)), f[2 * c + 1], scale[2 * c + 1]);
    }
    for (size_t c = 0; c < count; ++c) {
        const size_t j = ALL ? c : listed[c];
        y[2 * j] = quotient(f[2 * c], scale[2 * c]);
        y[2 * j + 1] = quotient(f[2 * c + 1], scale[2 * c + 1]);
    }
}

// steps * 8 floats (out may be in); steps of only tiny |x| and +-1 skip the kernel.
[[AVX2_INLINE]] inline void block(const float* in, float* out, size_t steps) {
    uint32_t listed[STEPS];
    size_t count = 0;
    for (size_t j = 0; j < steps; ++j) {
        const __m256i ax = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 8 * j)),
                                            i8(0x7fffffffu));
        __m256i tiny, one;
        listed[count] = static_cast<uint32_t>(j);
        count += _mm256_movemask_ps(_mm256_castsi256_ps(fixed_lanes(ax, tiny, one))) != 0xff;
    }
    __m256d y[2 * STEPS];
    if (count == steps)
        kernel<true>(in, listed, count, y);
    else
        kernel<false>(in, listed, count, y);
    for (size_t j = 0; j < steps; ++j) finish(in + 8 * j, out + 8 * j, y + 2 * j);
}

[[gnu::target("avx2")]] void run(const float* in, float* out, size_t n) {
    size_t i = 0;
    for (; i + 8 * STEPS <= n; i += 8 * STEPS) block(in + i, out + i, STEPS);
    if (i < n) {  // padded with zeros to a whole step
        float xs[8 * STEPS] = {}, rs[8 * STEPS];
        const size_t m = n - i;
        __builtin_memcpy(xs, in + i, m * sizeof(float));
        block(xs, rs, (m + 7) / 8);
        __builtin_memcpy(out + i, rs, m * sizeof(float));
    }
}

#undef AVX2_INLINE
}  // namespace tanh_four

template <int W>
[[gnu::always_inline]] inline Doubles<W> sin_poly(Doubles<W> f) {
    const double* c = SIN_POLY;
    const Doubles<W> z = f * f, z2 = z * z;
    return f * (((c[0] + c[1] * z) + z2 * (c[2] + c[3] * z)) + (z2 * z2) * ((c[4] + c[5] * z) + z2 * c[6]));
}

template <int W>
[[gnu::always_inline]] inline Doubles<W> cos_poly(Doubles<W> f) {
    const double* c = COS_POLY;
    const Doubles<W> z = f * f, z2 = z * z;
    return ((c[0] + c[1] * z) + z2 * (c[2] + c[3] * z)) + (z2 * z2) * ((c[4] + c[5] * z) + z2 * c[6]);
}

template <int W>
[[gnu::always_inline]] inline void sin_lanes(const float* in, float* out, size_t n) {
    // 2^-12 <= |x| < 2^10.
    const auto in_range = [](uint32_t ax) { return ax >= 0x39800000u && ax < 0x44800000u; };
    each_lanes<W>(
        in, out, n, sin, in_range, [](const float(&xs)[W], float* o) __attribute__((always_inline)) {
            Doubles<W> x;
            for (int l = 0; l < W; ++l) x[l] = xs[l];
            const Doubles<W> t1 = x * TWO_OVER_PI_1, t2 = x * TWO_OVER_PI_2, t3 = x * TWO_OVER_PI_3;
            const Doubles<W> ks = t1 + SHIFTER;
            const Doubles<W> k = ks - SHIFTER;
            const Doubles<W> f = ((t1 - k) + t2) + t3;
            const UInt64s<W> q = as_u<W>(ks) & 3;
            const Doubles<W> sp = sin_poly<W>(f), cp = cos_poly<W>(f);
            const UInt64s<W> odd = odd_lanes<W>(q);
            const Doubles<W> v = as_d<W>((as_u<W>(cp) & odd) | (as_u<W>(sp) & ~odd));
            const Doubles<W> y = as_d<W>(as_u<W>(v) ^ ((q & 2) << 62));
            store<W>(o, xs, y, decided_lanes<SIN_EPS_LOG2, W>(y), sin);
        });
}

// exp and sin go 2W floats a step, as tanh does: two vectors of W doubles
// (eight floats with AVX2, four with SSE2), the range test and the rounding
// test on all of them at once (the rounding test is decided_lanes<N>'s on
// the doubles' words), and only the lanes that these leave undecided go to
// the scalar function. A decided lane holds the scalar function's float, so
// which lanes go there changes no value; lanes out of range run through the
// kernel on whatever they hold (the table index is masked) and are then
// replaced.
template <int F>
struct StepConsts {
    using s = Ints<F>;
    UInts<F> abs = opaque(UInts<F>{} + 0x7fffffffu);
    s e_mask = opaque(s{} + 0x7ff), e_min = opaque(s{} + (1023 - 127)), e_max = opaque(s{} + (1023 + 128));
    s low = opaque(s{} + ((1 << 29) - 1));
};

// A kernel's two parts: `reduce` from x to two vectors (the reduced argument
// and what the table gave, say), `kernel` from those to the value.
template <int W>
struct Reduced {
    Doubles<W> f, g;
};

// 2W floats a step in blocks of 64: the reductions, the kernels, then the
// tests, each in a loop of its own as tanh's (in one loop a step waited on
// its chain); the tail padded with zeros to a step. `test` gives a step's
// floats and which of them are decided; the others take `scalar`'s.
template <int W, typename Reduce, typename Kernel, typename Test>
[[gnu::always_inline]] inline void block_of_steps(const float* in, float* out, size_t steps, size_t m,
                                                  float (*scalar)(float), Reduce& reduce, Kernel& kernel,
                                                  Test& test) {
    constexpr int F = 2 * W;
    constexpr size_t MOST = 64 / F;
    Doubles<W> y[2 * MOST];
    Reduced<W> r[2 * MOST];
    for (size_t j = 0; j < steps; ++j) {
        Floats<F> x;
        __builtin_memcpy(&x, in + F * j, sizeof x);
        for (int h = 0; h < 2; ++h) r[2 * j + h] = reduce(simd::to_doubles(x, h));
    }
    for (size_t j = 0; j < 2 * steps; ++j) y[j] = kernel(r[j]);
    for (size_t j = 0; j < steps; ++j) {
        Floats<F> x, v;
        __builtin_memcpy(&x, in + F * j, sizeof x);
        const UInts<F> ok = test(x, y + 2 * j, v);
        __builtin_memcpy(out + F * j, &v, sizeof v);
        if (!simd::all(ok)) {
            float xs[F];
            __builtin_memcpy(xs, &x, sizeof xs);  // out may be in
            for (size_t l = 0; l < F && F * j + l < m; ++l)
                if (!ok[l]) out[F * j + l] = scalar(xs[l]);
        }
    }
}

template <int W, typename Reduce, typename Kernel, typename Test>
[[gnu::always_inline]] inline void in_blocks(const float* in, float* out, size_t n, float (*scalar)(float),
                                             Reduce reduce, Kernel kernel, Test test) {
    constexpr size_t F = 2 * W, BLOCK = 64;
    size_t i = 0;
    for (; i + BLOCK <= n; i += BLOCK) block_of_steps<W>(in + i, out + i, BLOCK / F, BLOCK, scalar, reduce, kernel, test);
    if (i < n) {
        float xs[BLOCK] = {}, rs[BLOCK];
        const size_t m = n - i;
        __builtin_memcpy(xs, in + i, m * sizeof(float));
        block_of_steps<W>(xs, rs, (m + F - 1) / F, m, scalar, reduce, kernel, test);
        __builtin_memcpy(out + i, rs, m * sizeof(float));
    }
}

template <int W, int N, typename Reduce, typename Kernel>
[[gnu::always_inline]] inline void double_steps(const float* in, float* out, size_t n, float (*scalar)(float),
                                                int32_t from, int32_t below, Reduce reduce, Kernel kernel) {
    constexpr int F = 2 * W;
    using s = Ints<F>;
    constexpr int32_t TOL = int32_t{1} << (53 - N);
    const StepConsts<F> c;
    const s lo = opaque(s{} + from), hi = opaque(s{} + below);
    const s mid = opaque(s{} + ((1 << 28) - TOL)), tol = opaque(s{} + 2 * TOL);
    // |x| in [from, below) and the rounding decided: the lanes kept.
    const auto test = [&](Floats<F> x, const Doubles<W>* y, Floats<F>& r) __attribute__((always_inline)) {
        const s sa = as<s>(as<UInts<F>>(x) & c.abs);  // below 2^31: signed compares
        const s in_range = (sa >= lo) & (hi > sa);
        r = concat<W>(__builtin_convertvector(y[0], Floats<W>), __builtin_convertvector(y[1], Floats<W>));
        const s w0 = as<s>(y[0]), w1 = as<s>(y[1]);
        const s low = pick<0, 2>(w0, w1, std::make_integer_sequence<int, F>{});
        const s high = pick<1, 2>(w0, w1, std::make_integer_sequence<int, F>{});
        const s e = (high >> 20) & c.e_mask;
        // The subtraction wraps, as the scalar test's does: in unsigned lanes.
        const s rest = as<s>(as<UInts<F>>(low) - as<UInts<F>>(mid)) & c.low;
        return as<UInts<F>>((e > c.e_min) & (c.e_max > e) & (rest > tol) & in_range);
    };
    in_blocks<W>(in, out, n, scalar, reduce, kernel, test);
}

template <int W>
[[gnu::always_inline]] inline void exp_steps(const float* in, float* out, size_t n) {
    // |x| < 87: a normal result. The scalar function's short kernel
    // (exp_short, exp2_128), operation for operation, and its bound.
    const auto reduce = [](Doubles<W> x) __attribute__((always_inline)) {
        const Doubles<W> t = x * EXP_SCALE128;
        const Doubles<W> ks = t + SHIFTER;
        const UInt64s<W> kb = as_u<W>(ks);
        UInt64s<W> entry;
        for (int l = 0; l < W; ++l) entry[l] = EXP2_SCALE128[kb[l] & 127];
        return Reduced<W>{t - (ks - SHIFTER), as_d<W>(entry + (kb << 45))};  // f, 2^(k/128)
    };
    double_steps<W, EXP_SHORT_EPS_LOG2>(in, out, n, exp, 0, 0x42ae0000, reduce, [](Reduced<W> r) __attribute__((always_inline)) {
        const double* c = EXP2_POLY4;
        const Doubles<W> f = r.f, sc = r.g;
        const Doubles<W> f2 = f * f;
        return sc + (sc * f) * ((c[0] + c[1] * f) + f2 * (c[2] + c[3] * f));
    });
}

template <int W>
[[gnu::always_inline]] inline void sin_steps(const float* in, float* out, size_t n) {
    // 2^-12 <= |x| < 2^10.
    const auto reduce = [](Doubles<W> x) __attribute__((always_inline)) {
        const Doubles<W> t1 = x * TWO_OVER_PI_1, t2 = x * TWO_OVER_PI_2, t3 = x * TWO_OVER_PI_3;
        const Doubles<W> ks = t1 + SHIFTER;
        const Doubles<W> k = ks - SHIFTER;
        return Reduced<W>{((t1 - k) + t2) + t3, ks};
    };
    double_steps<W, SIN_EPS_LOG2>(in, out, n, sin, 0x39800000, 0x44800000, reduce, [](Reduced<W> r) __attribute__((always_inline)) {
        const Doubles<W> f = r.f;
        const UInt64s<W> q = as_u<W>(r.g) & 3;
        const Doubles<W> sp = sin_poly<W>(f), cp = cos_poly<W>(f);
        const UInt64s<W> odd = odd_lanes<W>(q);
        const Doubles<W> v = as_d<W>((as_u<W>(cp) & odd) | (as_u<W>(sp) & ~odd));
        return as_d<W>(as_u<W>(v) ^ ((q & 2) << 62));
    });
}

void exp_sse2(const float* in, float* out, size_t n) { exp_steps<2>(in, out, n); }
void sin_sse2(const float* in, float* out, size_t n) { sin_steps<2>(in, out, n); }
void tanh_sse2(const float* in, float* out, size_t n) { tanh_two::run(in, out, n); }
[[gnu::target("avx2"), gnu::flatten]] void exp_avx2(const float* in, float* out, size_t n) { exp_steps<4>(in, out, n); }
[[gnu::target("avx2"), gnu::flatten]] void sin_avx2(const float* in, float* out, size_t n) { sin_steps<4>(in, out, n); }
void tanh_avx2(const float* in, float* out, size_t n) { tanh_four::run(in, out, n); }
[[gnu::target(AVX512)]] void exp_avx512(const float* in, float* out, size_t n) { exp_lanes<8>(in, out, n); }
[[gnu::target(AVX512)]] void sin_avx512(const float* in, float* out, size_t n) { sin_lanes<8>(in, out, n); }
[[gnu::target(AVX512), gnu::flatten]] void tanh_avx512(const float* in, float* out, size_t n) {
    tanh_lanes<8>(in, out, n);
}

// The families by width in floats (four floats are two lanes of doubles).
struct Exp {
    static constexpr auto at_4 = &exp_sse2, at_8 = &exp_avx2, at_16 = &exp_avx512;
};
struct Sin {
    static constexpr auto at_4 = &sin_sse2, at_8 = &sin_avx2, at_16 = &sin_avx512;
};
struct Tanh {
    static constexpr auto at_4 = &tanh_sse2, at_8 = &tanh_avx2, at_16 = &tanh_avx512;
};

#undef AVX512

}  // namespace

void exp(const float* in, float* out, size_t n) { simd::at_widest_of<Exp>(in, out, n); }
void sin(const float* in, float* out, size_t n) { simd::at_widest_of<Sin>(in, out, n); }
void tanh(const float* in, float* out, size_t n) { simd::at_widest_of<Tanh>(in, out, n); }

namespace testing {
void exp_two_lanes(const float* in, float* out, size_t n) { exp_sse2(in, out, n); }
void sin_two_lanes(const float* in, float* out, size_t n) { sin_sse2(in, out, n); }
void tanh_two_lanes(const float* in, float* out, size_t n) { tanh_sse2(in, out, n); }
void exp_four_lanes(const float* in, float* out, size_t n) { simd::at_widest_to_8_of<Exp>(in, out, n); }
void sin_four_lanes(const float* in, float* out, size_t n) { simd::at_widest_to_8_of<Sin>(in, out, n); }
void tanh_four_lanes(const float* in, float* out, size_t n) { simd::at_widest_to_8_of<Tanh>(in, out, n); }
}  // namespace testing

}  // namespace korva::math
