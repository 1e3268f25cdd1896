#pragma once
// The core's vectors: W floats (or ints, or doubles) side by side, W being 4
// (SSE2, every x86-64), 8 (AVX2) or 16 (AVX-512). Only the compiler's own
// element-wise operators and shuffles are used on them: each lane's
// arithmetic is the same as if it ran alone, so a block written once over
// Floats<W> gives the same bits at every width. Helpers here are always
// inlined, so that they become the instructions of the variant they are
// used in (see dispatch.hpp).
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "simd/cpu.hpp"

// The helpers, and the kernels over them, are always inlined into their
// variants: no vector crosses a call, so the calling convention GCC warns
// about for wide vectors outside their targets is never used. The warning is
// off in every file that includes this one.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace korva::simd {

template <int W>
struct Vec {
    static_assert(W == 2 || W == 4 || W == 8 || W == 16);
    typedef float F __attribute__((vector_size(4 * W)));
    typedef int32_t I __attribute__((vector_size(4 * W)));
    typedef uint32_t U __attribute__((vector_size(4 * W)));
    typedef double D __attribute__((vector_size(8 * W)));
    typedef uint64_t U64 __attribute__((vector_size(8 * W)));
};
template <int W>
using Floats = typename Vec<W>::F;
template <int W>
using Ints = typename Vec<W>::I;
template <int W>
using UInts = typename Vec<W>::U;
template <int W>
using Doubles = typename Vec<W>::D;
// A double's bits, lane by lane.
template <int W>
using UInt64s = typename Vec<W>::U64;

// The number of lanes of a vector type.
template <typename V>
constexpr int lanes_of = static_cast<int>(sizeof(V) / sizeof(V{}[0]));

// Unaligned loads and stores.
template <typename V>
[[gnu::always_inline]] inline V load(const void* x) {
    V v;
    std::memcpy(&v, x, sizeof v);
    return v;
}
template <typename V>
[[gnu::always_inline]] inline void store(void* x, V v) {
    std::memcpy(x, &v, sizeof v);
}

// The first n lanes from x, the others 0.
template <typename V>
[[gnu::always_inline]] inline V load_first(const float* x, size_t n) {
    V v{};
    std::memcpy(&v, x, n * sizeof(float));
    return v;
}

// Every lane x, bit for bit (0 + x would turn -0 into +0): a broadcast.
template <typename V, typename T, size_t... I>
[[gnu::always_inline]] inline V splat_lanes(T x, std::index_sequence<I...>) {
    V v{};
    v[0] = x;
    return __builtin_shufflevector(v, v, (static_cast<void>(I), 0)...);
}
template <typename V, typename T>
[[gnu::always_inline]] inline V splat(T x) {
    return splat_lanes<V>(x, std::make_index_sequence<lanes_of<V>>{});
}

// 0, 1, 2, ... in the lanes.
template <typename V>
[[gnu::always_inline]] inline V iota() {
    V v;
    for (int i = 0; i < lanes_of<V>; ++i) v[i] = static_cast<decltype(V{}[0])>(i);
    return v;
}

// std::min(x, 1.0f) in every lane: 1 where x is above it, else x.
template <typename V>
[[gnu::always_inline]] inline V min_one(V x) {
    return 1.0f < x ? splat<V>(1.0f) : x;
}

// The low two floats of x to lo, the high two to hi.
[[gnu::always_inline]] inline void store_halves(float* lo, float* hi, Floats<4> x) {
    _mm_storel_pi(reinterpret_cast<__m64*>(lo), reinterpret_cast<__m128>(x));
    _mm_storeh_pi(reinterpret_cast<__m64*>(hi), reinterpret_cast<__m128>(x));
}

// Left and right of W frames, interleaved, in two vectors: lr0 the first
// W / 2 frames, lr1 the rest.
template <typename V>
[[gnu::always_inline]] inline void interleave(V l, V r, V& lr0, V& lr1) {
    constexpr int W = lanes_of<V>;
    if constexpr (W == 4) {
        lr0 = __builtin_shufflevector(l, r, 0, 4, 1, 5);
        lr1 = __builtin_shufflevector(l, r, 2, 6, 3, 7);
    } else if constexpr (W == 8) {
        lr0 = __builtin_shufflevector(l, r, 0, 8, 1, 9, 2, 10, 3, 11);
        lr1 = __builtin_shufflevector(l, r, 4, 12, 5, 13, 6, 14, 7, 15);
    } else {
        lr0 = __builtin_shufflevector(l, r, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        lr1 = __builtin_shufflevector(l, r, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    }
}

// Whether any lane of a comparison's result (all ones or zero) is set. The
// wider forms are functions of their instruction sets, inlined into the
// variants of those by flattening (see dispatch.hpp); called through a
// function object they stay calls.
inline bool any(Ints<4> m) { return _mm_movemask_ps(reinterpret_cast<__m128>(m)) != 0; }
[[gnu::target("avx2")]] inline bool any(Ints<8> m) { return _mm256_movemask_ps(reinterpret_cast<__m256>(m)) != 0; }
[[gnu::target(KORVA_TARGET_AVX512)]] inline bool any(Ints<16> m) {
    return _mm512_test_epi32_mask(reinterpret_cast<__m512i>(m), reinterpret_cast<__m512i>(m)) != 0;
}

// Whether every lane of a mask is set.
inline bool all(UInts<4> m) { return _mm_movemask_ps(reinterpret_cast<__m128>(m)) == 0xf; }
[[gnu::target("avx2")]] inline bool all(UInts<8> m) { return _mm256_movemask_ps(reinterpret_cast<__m256>(m)) == 0xff; }
[[gnu::target(KORVA_TARGET_AVX512)]] inline bool all(UInts<16> m) {
    return _mm512_movepi32_mask(reinterpret_cast<__m512i>(m)) == 0xffff;
}

// Half h (0 the low lanes, 1 the high) of x as doubles, exactly. GCC splits
// the generic conversion into pairs; each instruction set's own converts a
// half at once. Like any(), the wider forms are inlined by flattening.
inline Doubles<2> to_doubles(Floats<4> x, int h) {
    const __m128 v = reinterpret_cast<__m128>(x);
    return reinterpret_cast<Doubles<2>>(_mm_cvtps_pd(h ? _mm_movehl_ps(v, v) : v));
}
[[gnu::target("avx2")]] inline Doubles<4> to_doubles(Floats<8> x, int h) {
    const __m256 v = reinterpret_cast<__m256>(x);
    return reinterpret_cast<Doubles<4>>(_mm256_cvtps_pd(h ? _mm256_extractf128_ps(v, 1) : _mm256_castps256_ps128(v)));
}
[[gnu::target(KORVA_TARGET_AVX512)]] inline Doubles<8> to_doubles(Floats<16> x, int h) {
    const Floats<8> half = h ? __builtin_shufflevector(x, x, 8, 9, 10, 11, 12, 13, 14, 15)
                             : __builtin_shufflevector(x, x, 0, 1, 2, 3, 4, 5, 6, 7);
    return __builtin_convertvector(half, Doubles<8>);
}

// Rows become columns, a square matrix of W vectors of W floats:
// r[i][l] = r[l][i] afterwards. A shuffle moves values, it computes nothing.
template <typename V>
[[gnu::always_inline]] inline void transpose_matrix(V (&r)[lanes_of<V>]) {
    constexpr int W = lanes_of<V>;
    if constexpr (W == 4) {
        const V t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
        const V t1 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
        const V t2 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
        const V t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
        r[0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
        r[1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
        r[2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
        r[3] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
    } else if constexpr (W == 8) {
        V t[8], u[8];
        for (int i = 0; i < 8; i += 2) {
            t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
            t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
        }
        for (int i = 0; i < 8; i += 4) {
            u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
            u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
            u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
        }
        for (int i = 0; i < 4; ++i) {
            r[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            r[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    } else {
        // Each group of four turned within its 128-bit blocks, then the
        // blocks turned among the groups.
        V t[16], u[16];
        for (int i = 0; i < 16; i += 2) {
            t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12, 28, 13, 29);
            t[i + 1] =
                __builtin_shufflevector(r[i], r[i + 1], 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14, 30, 15, 31);
        }
        for (int i = 0; i < 16; i += 4) {
            u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29);
            u[i + 1] =
                __builtin_shufflevector(t[i], t[i + 2], 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
            u[i + 2] =
                __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29);
            u[i + 3] =
                __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
        }
        // u[4a + i] holds, block by block, column i of each block of rows 4a
        // on; row 4b + i of the result is block b of u[i], u[4 + i], u[8 + i],
        // u[12 + i].
        for (int i = 0; i < 4; ++i) {
            const V v0 =
                __builtin_shufflevector(u[i], u[4 + i], 0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25, 26, 27);
            const V v1 =
                __builtin_shufflevector(u[i], u[4 + i], 4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14, 15, 28, 29, 30, 31);
            const V v2 =
                __builtin_shufflevector(u[8 + i], u[12 + i], 0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25, 26, 27);
            const V v3 = __builtin_shufflevector(u[8 + i], u[12 + i], 4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14, 15, 28,
                                                 29, 30, 31);
            r[i] = __builtin_shufflevector(v0, v2, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
            r[8 + i] = __builtin_shufflevector(v0, v2, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
            r[4 + i] = __builtin_shufflevector(v1, v3, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
            r[12 + i] = __builtin_shufflevector(v1, v3, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
        }
    }
}

}  // namespace korva::simd
