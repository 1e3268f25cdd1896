#include "render/place.hpp"

#include <immintrin.h>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>

#include "korva/cr_math.hpp"
#include "korva/numeric.hpp"
#include "simd/dispatch.hpp"
#include "simd/vec.hpp"

namespace korva {

namespace {

// Low-passed placements are run side by side: on x86-64's baseline one per
// lane of four, up to two vectors at a time, since each one's filter is a
// chain of dependent steps and several chains at once keep the processor
// busy; with AVX2 in two passes (see lowpass_two_passes). Every lane's
// arithmetic is the same as if it ran alone. The unfiltered ones' frames go
// four at a time.
constexpr size_t LANES = 4;
static_assert(sizeof(simd::Floats<LANES>) == LANES * sizeof(float));

// The resampling interpolation, for one value or for a lane of each.
template <typename T>
[[gnu::always_inline]] inline T cubic(T pm1, T p0, T p1, T p2, T t) {
    return p0 + 0.5f * t *
                    ((p1 - pm1) + t * ((2.0f * pm1 - 5.0f * p0 + 4.0f * p1 - p2) + t * (3.0f * (p0 - p1) + p2 - pm1)));
}

// The four source values around read position pos and its fraction; i must
// satisfy i + 1 < length. pm1 is 0 before the first sample.
struct Taps {
    float pm1, p0, p1, p2, t;
};
inline Taps taps(const float* s, uint64_t length, uint64_t i, double pos) {
    return {i == 0 ? 0.0f : s[i - 1], s[i], s[i + 1], s[std::min(i + 2, length - 1)],
            static_cast<float>(pos - static_cast<double>(i))};
}

// The resampled value at read position pos into x, or false where the
// source has run out there.
inline bool resampled(const float* s, uint64_t length, double pos, float& x) {
    const uint64_t i = static_cast<uint64_t>(pos);
    if (i + 1 >= length) return false;
    const Taps v = taps(s, length, i, pos);
    x = cubic(v.pm1, v.p0, v.p1, v.p2, v.t);
    return true;
}

// Where a lane reads once it has stopped: four quiet samples, so that it can
// go on computing beside the others on taps that are always there.
constexpr float QUIET[4] = {};

}  // namespace

namespace {

// The parts of the loops that depend on the vector width: W lanes of floats;
// for the baseline's low-pass loop, each group's read positions in two
// vectors of W / 2 doubles. The AVX2 form is a function of that target,
// inlined into the AVX2 entry points by flattening (an always-inline
// function must not call across targets).
template <int W>
struct Wide;

template <>
struct Wide<4> {
    using F = simd::Floats<4>;
    using I = __m128i;
    using D = __m128d;
    static D load_d(const double* x) { return _mm_loadu_pd(x); }
    static void store_d(double* x, D v) { _mm_storeu_pd(x, v); }
    static D add(D a, D b) { return _mm_add_pd(a, b); }
    static I lengths(const uint64_t* l) {
        return _mm_set_epi32(static_cast<int>(l[3]), static_cast<int>(l[2]), static_cast<int>(l[1]),
                             static_cast<int>(l[0]));
    }
    // The truncations of a group's positions and, in `inside`, whether every
    // lane's taps i - 1 to i + 2 lie within its source; t the fractions.
    static I split(const D* pos, I len, F& t, bool& inside) {
        const __m128i h0 = _mm_cvttpd_epi32(pos[0]), h1 = _mm_cvttpd_epi32(pos[1]);
        const __m128i iv = _mm_unpacklo_epi64(h0, h1);
        const __m128i in = _mm_and_si128(_mm_cmpgt_epi32(iv, _mm_setzero_si128()),
                                         _mm_cmplt_epi32(_mm_add_epi32(iv, _mm_set1_epi32(2)), len));
        inside = inside & (_mm_movemask_ps(_mm_castsi128_ps(in)) == 0xF);
        const __m128 t01 = _mm_cvtpd_ps(_mm_sub_pd(pos[0], _mm_cvtepi32_pd(h0)));
        const __m128 t23 = _mm_cvtpd_ps(_mm_sub_pd(pos[1], _mm_cvtepi32_pd(h1)));
        const __m128 tv = _mm_movelh_ps(t01, t23);
        std::memcpy(&t, &tv, sizeof tv);
        return iv;
    }
    // Away from the edges of its source a lane's four taps are one load of
    // four neighbours; four lanes' loads turned on their side are the four
    // tap vectors.
    static void taps(const float* const* src, I iv, F& pm1, F& p0, F& p1, F& p2) {
        const int i0 = _mm_cvtsi128_si32(iv), i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(iv, 1)),
                  i2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(iv, 2)), i3 = _mm_cvtsi128_si32(_mm_shuffle_epi32(iv, 3));
        F r[4] = {simd::load<F>(src[0] + i0 - 1), simd::load<F>(src[1] + i1 - 1), simd::load<F>(src[2] + i2 - 1),
                  simd::load<F>(src[3] + i3 - 1)};
        simd::transpose_matrix(r);
        pm1 = r[0];
        p0 = r[1];
        p1 = r[2];
        p2 = r[3];
    }
    // Four frames of every lane, out[f] frame f, into the first `used` rows.
    static void store_rows(F (&out)[4], float* const* row, uint64_t k0, size_t used) {
        simd::transpose_matrix(out);
        for (size_t l = 0; l < 4 && l < used; ++l) simd::store(row[l] + k0, out[l]);
    }
};

// G groups of W lanes side by side: each group's filter is its own chain, so
// two groups at once overlap in the processor.
template <int W, size_t G>
[[gnu::always_inline]] inline void lowpass_groups(const BoundPlacement* const* p, PlacementCursor* const* cursor,
                                                  const uint64_t* steps, size_t used, float* const* rows) {
    // Side by side up to the longest one. A lane that has made its frames,
    // or whose source has run out, keeps its state in its cursor and is
    // parked on the quiet taps; its later outputs are never read. Unused
    // lanes are parked from the start.
    using X = Wide<W>;
    using F = typename X::F;
    constexpr size_t N = W * G;
    std::array<uint64_t, N> limit{}, length{};
    std::array<const float*, N> src{};
    std::array<double, N> pos{}, step{};
    std::array<bool, N> parked{};
    std::array<float*, N> row{};
    std::array<F, G> a{}, s1{}, s2{};
    uint64_t longest = 0;
    for (size_t j = 0; j < N; ++j) {
        if (j < used) {
            limit[j] = steps[j];
            length[j] = p[j]->length;
            src[j] = p[j]->source;
            pos[j] = cursor[j]->pos;
            step[j] = p[j]->step;
            a[j / W][j % W] = p[j]->a;
            s1[j / W][j % W] = cursor[j]->s1;
            s2[j / W][j % W] = cursor[j]->s2;
            row[j] = rows[j];
            longest = std::max(longest, limit[j]);
        } else {
            parked[j] = true;
            length[j] = 4;
            src[j] = QUIET;
            pos[j] = 1.0;
        }
    }
    // The lambdas here are always inlined: compiled on their own (as at -O0)
    // they would not be AVX2 code, and would pass the wide vectors the other
    // way.
    auto park = [&](size_t j, uint64_t k, bool ended) __attribute__((always_inline)) {
        PlacementCursor& c = *cursor[j];
        c.done += k;
        c.pos = pos[j];
        c.s1 = s1[j / W][j % W];
        c.s2 = s2[j / W][j % W];
        c.ended = ended;
        parked[j] = true;
        src[j] = QUIET;
        length[j] = 4;
        pos[j] = 1.0;
        step[j] = 0.0;
    };
    // The next frame at which a lane reaches its limit.
    auto next_limit = [&]() __attribute__((always_inline)) {
        uint64_t n = longest;
        for (size_t j = 0; j < N; ++j)
            if (!parked[j]) n = std::min(n, limit[j]);
        return n;
    };
    uint64_t limit_at = next_limit();

    // The read positions go in vectors of doubles: their sums, their
    // truncations and fractions are the same operations as one at a time,
    // and a position is below 2^31 (a source is far shorter), so its
    // truncation to an int is its truncation to an index.
    constexpr size_t HALF = W / 2;
    typename X::D posv[2 * G], stepv[2 * G];
    typename X::I len[G];
    auto spill = [&]() __attribute__((always_inline)) {
        for (size_t h = 0; h < 2 * G; ++h) X::store_d(&pos[HALF * h], posv[h]);
    };
    // After a lane parks, the vectors are made again from the arrays.
    auto reload = [&]() __attribute__((always_inline)) {
        for (size_t h = 0; h < 2 * G; ++h) {
            posv[h] = X::load_d(&pos[HALF * h]);
            stepv[h] = X::load_d(&step[HALF * h]);
        }
        for (size_t g = 0; g < G; ++g) len[g] = X::lengths(&length[W * g]);
    };
    reload();

    F out[G][4];  // four frames' outputs, turned into rows four at a time
    for (uint64_t k = 0; k < longest; ++k) {
        if (k == limit_at) {
            spill();
            for (size_t j = 0; j < N; ++j)
                if (!parked[j] && k == limit[j]) park(j, k, false);
            limit_at = next_limit();
            reload();
        }
        typename X::I iv[G];
        std::array<F, G> pm1, p0, p1, p2, t;
        bool inside = true;
        for (size_t g = 0; g < G; ++g) iv[g] = X::split(&posv[2 * g], len[g], t[g], inside);
        if (inside) {
            for (size_t g = 0; g < G; ++g) X::taps(&src[W * g], iv[g], pm1[g], p0[g], p1[g], p2[g]);
        } else {
            spill();
            std::array<uint64_t, N> i;
            for (size_t j = 0; j < N; ++j) i[j] = static_cast<uint64_t>(pos[j]);
            bool parks = false;
            for (size_t j = 0; j < N; ++j)
                if (!parked[j] && i[j] + 1 >= length[j]) {
                    park(j, k, true);
                    i[j] = 1;
                    parks = true;
                }
            if (parks) limit_at = next_limit();
            for (size_t j = 0; j < N; ++j) {
                const uint64_t c = std::min(i[j], length[j] - 2);
                const Taps v = taps(src[j], length[j], c, pos[j]);
                const size_t g = j / W, l = j % W;
                pm1[g][l] = v.pm1;
                p0[g][l] = v.p0;
                p1[g][l] = v.p1;
                p2[g][l] = v.p2;
                t[g][l] = v.t;
            }
            reload();
        }
        for (size_t h = 0; h < 2 * G; ++h) posv[h] = X::add(posv[h], stepv[h]);
        for (size_t g = 0; g < G; ++g) {
            const F x = cubic(pm1[g], p0[g], p1[g], p2[g], t[g]);
            s1[g] = s1[g] + a[g] * (x - s1[g]);
            s2[g] = s2[g] + a[g] * (s1[g] - s2[g]);
            out[g][k % 4] = s2[g];
        }
        if (k % 4 == 3)
            for (size_t g = 0; g < G; ++g)
                if (W * g < used) X::store_rows(out[g], &row[W * g], k - 3, used - W * g);
    }
    spill();
    for (uint64_t k = longest - longest % 4; k < longest; ++k)
        for (size_t j = 0; j < used; ++j) row[j][k] = out[j / W][k % 4][j % W];
    for (size_t j = 0; j < used; ++j)
        if (!parked[j]) park(j, longest, false);
}

template <size_t G>
void lowpass_sse2(const BoundPlacement* const* p, PlacementCursor* const* c, const uint64_t* steps, size_t used,
                  float* const* rows) {
    lowpass_groups<4, G>(p, c, steps, used, rows);
}

// Where the processor has AVX2 the low-passed placements go in two passes
// over the chunk. First each one's resampled values, a run of frames at a
// time (eight, or sixteen with AVX-512): the run's four taps of every frame
// lie in a window of twice as many source values, picked out by permutes.
// Then the filters of up to sixteen placements side by side, the frames
// turned into lanes: a filter is a chain through its frames, and that pass
// takes the time of the chain whatever the number of lanes.
// A run of B frames' vectors; pick(lo, hi, i): lane l of the result is
// lane i[l] (0 to 2B - 1) of lo then hi; run_positions: the run's read
// positions from frame k on (worked out at once where they are exact, else
// summed on from pos), their truncations h and the fractions t above them,
// and the position after the run.
struct PickAvx2 {
    static constexpr int B = 8;
    static constexpr int RUNS = 2;  // runs to a step of the resampling
    using F = simd::Floats<8>;
    using I = simd::Ints<8>;
    [[gnu::target("avx2")]] static F pick(F lo, F hi, I i) {
        const __m256i m = __m256i(i);
        const __m256 a = _mm256_permutevar8x32_ps(__m256(lo), m), b = _mm256_permutevar8x32_ps(__m256(hi), m);
        return F(_mm256_blendv_ps(a, b, _mm256_castsi256_ps(_mm256_slli_epi32(m, 28))));
    }
    // Exact positions in two vectors of four doubles: frame k + f is at
    // pos0 + (k + f) x step, k + f being exact as a double.
    [[gnu::target("avx2")]] static void exact_positions(double pos0, double step, uint64_t k, __m256d& a0,
                                                        __m256d& a1) {
        const __m256d frame = _mm256_set1_pd(static_cast<double>(k));
        const __m256d f0 = _mm256_add_pd(frame, _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
        const __m256d f1 = _mm256_add_pd(frame, _mm256_setr_pd(4.0, 5.0, 6.0, 7.0));
        const __m256d st = _mm256_set1_pd(step), p0 = _mm256_set1_pd(pos0);
        a0 = _mm256_add_pd(p0, _mm256_mul_pd(f0, st));
        a1 = _mm256_add_pd(p0, _mm256_mul_pd(f1, st));
    }
    // Their truncations and the fractions above them, as floats.
    [[gnu::target("avx2")]] static void split(__m256d a0, __m256d a1, I& h, F& t) {
        const __m128i h0 = _mm256_cvttpd_epi32(a0), h1 = _mm256_cvttpd_epi32(a1);
        h = I(_mm256_set_m128i(h1, h0));
        const __m128 t0 = _mm256_cvtpd_ps(_mm256_sub_pd(a0, _mm256_cvtepi32_pd(h0)));
        const __m128 t1 = _mm256_cvtpd_ps(_mm256_sub_pd(a1, _mm256_cvtepi32_pd(h1)));
        t = F(_mm256_set_m128(t1, t0));
    }
    [[gnu::target("avx2")]] static void run_positions(bool exact, double pos0, double step, uint64_t k, double pos,
                                                      double& after, I& h, F& t) {
        __m256d a0, a1;
        if (exact) {
            exact_positions(pos0, step, k, a0, a1);
            after = pos0 + static_cast<double>(k + B) * step;
        } else {
            double at[B];
            for (int f = 0; f < B; ++f) {
                at[f] = pos;
                pos = pos + step;
            }
            a0 = _mm256_setr_pd(at[0], at[1], at[2], at[3]);
            a1 = _mm256_setr_pd(at[4], at[5], at[6], at[7]);
            after = pos;
        }
        split(a0, a1, h, t);
    }
};
struct PickAvx512 {
    static constexpr int B = 16;
    static constexpr int RUNS = 1;
    using F = simd::Floats<16>;
    using I = simd::Ints<16>;
    using D = simd::Doubles<16>;
    [[gnu::target(KORVA_TARGET_AVX512)]] static F pick(F lo, F hi, I i) {
        return F(_mm512_permutex2var_ps(__m512(lo), __m512i(i), __m512(hi)));
    }
    [[gnu::target(KORVA_TARGET_AVX512)]] static void run_positions(bool exact, double pos0, double step, uint64_t k,
                                                                   double pos, double& after, I& h, F& t) {
        D at;
        double q;
        if (exact) {
            D frame;
            for (int f = 0; f < B; ++f) frame[f] = static_cast<double>(k + f);
            at = pos0 + frame * step;
            q = pos0 + static_cast<double>(k + B) * step;
        } else {
            q = pos;
            for (int f = 0; f < B; ++f) {
                at[f] = q;
                q = q + step;
            }
        }
        after = q;
        h = __builtin_convertvector(at, I);
        t = __builtin_convertvector(at - __builtin_convertvector(h, D), F);
    }
};

// Whether from `pos` on every read position of the next `frames` is
// pos + k * step exactly, as the sum carried from frame to frame is. It is
// when step has at most 24 significant bits (a float's) and pos lies on the
// grid of step's last bit, with room below 2^53 of those: then every sum is
// exact. A placement's positions start at 0 and its step is a float, so
// this holds unless a source runs to tens of millions of samples.
bool positions_exact(double pos, double step, uint64_t frames) {
    const uint64_t bits = std::bit_cast<uint64_t>(step);
    const int exponent = static_cast<int>(bits >> 52 & 0x7ff);
    if (!(step > 0.0) || exponent < 1 + 23 || exponent > 0x7fe || (bits & ((uint64_t{1} << 29) - 1)) != 0) return false;
    const double grid = std::bit_cast<double>(static_cast<uint64_t>(exponent - 23) << 52);
    const double top = pos + static_cast<double>(frames + 8) * step;  // above every position
    const double on_grid = pos / grid;                                // exact: a power of two
    return pos >= 0.0 && top / grid < 0x1p52 && on_grid == static_cast<double>(static_cast<int64_t>(on_grid));
}

// How far ahead of a run the source is asked for, in source values.
constexpr uint64_t PREFETCH_AHEAD = 128;

// A placement's resampled values into x, a run of B frames a step, from its
// cursor's read position on until `steps` frames or the end of its source.
// Where the positions are exact (see positions_exact) a run's are worked out
// at once; else they are summed one by one, and the placements of a call go
// a step each in turn, so that their sums overlap in the processor.
template <typename Pick>
struct Resampling {
    static constexpr int B = Pick::B;
    using F = typename Pick::F;
    using I = typename Pick::I;

    const float* s;
    uint64_t length, steps;
    double step, pos;
    float* x;
    uint64_t k = 0;
    bool through = false, ended = false, exact = false;
    double pos0 = 0.0;  // where the positions are exact, the position of frame 0

    static Resampling from(const BoundPlacement& p, const PlacementCursor& c, uint64_t steps, float* x) {
        return {.s = p.source,
                .length = p.length,
                .steps = steps,
                .step = p.step,
                .pos = c.pos,
                .x = x,
                .through = steps == 0,
                .exact = positions_exact(c.pos, p.step, steps),
                .pos0 = c.pos};
    }

    // Whether the run whose truncations are h lies in the window from i0:
    // every tap of its frames inside the source and within 2B values.
    [[gnu::always_inline]] inline bool in_window(I h, uint64_t& i0) const {
        i0 = static_cast<uint64_t>(h[0]);
        const uint64_t last = static_cast<uint64_t>(h[B - 1]);
        return i0 >= 1 && last - i0 <= 2 * B - 4 && i0 + 2 * B - 1 <= length;
    }

    // The run of frames `at` to at + B from the window at i0.
    [[gnu::always_inline]] inline void from_window(uint64_t i0, I h, F t, uint64_t at) const {
        // The source is read once, in order, a few placements at a time:
        // ask for its lines some runs ahead.
        __builtin_prefetch(s + i0 + PREFETCH_AHEAD);
        __builtin_prefetch(s + i0 + PREFETCH_AHEAD + B);
        const I r = h - static_cast<int>(i0);
        F lo, hi;
        std::memcpy(&lo, s + i0 - 1, sizeof lo);
        std::memcpy(&hi, s + i0 - 1 + B, sizeof hi);
        const F pm1 = Pick::pick(lo, hi, r), q0 = Pick::pick(lo, hi, r + 1), q1 = Pick::pick(lo, hi, r + 2),
                q2 = Pick::pick(lo, hi, r + 3);
        const F v = cubic(pm1, q0, q1, q2, t);
        std::memcpy(x + at, &v, sizeof v);
    }

    // One run of B frames.
    [[gnu::always_inline]] inline void run() {
        if (k + B <= steps) {
            // Positions are below 2^31, so a truncation to an int is the index.
            double q;
            I h;
            F t;
            Pick::run_positions(exact, pos0, step, k, pos, q, h, t);
            uint64_t i0;
            if (in_window(h, i0)) {
                from_window(i0, h, t, k);
                pos = q;
                k += B;
                through = k == steps;
                return;
            }
        }
        // Near the source's edges, or at steps too long for the window, a
        // frame at a time.
        for (const uint64_t stop = std::min(steps, k + B); k < stop; ++k) {
            if (!resampled(s, length, pos, x[k])) {
                through = ended = true;
                return;
            }
            pos = pos + step;
        }
        through = k == steps;
    }

    // The next RUN frames. Where the positions are exact, the runs of a
    // step do not wait for each other, and are written side by side for the
    // processor to overlap.
    static constexpr uint64_t RUN = B * Pick::RUNS;
    [[gnu::always_inline]] inline void next() {
        if constexpr (Pick::RUNS == 2) {
            if (exact && k + 2 * B <= steps) {
                double q0, q1;
                I h0, h1;
                F t0, t1;
                Pick::run_positions(true, pos0, step, k, pos, q0, h0, t0);
                Pick::run_positions(true, pos0, step, k + B, pos, q1, h1, t1);
                uint64_t i0, i1;
                if (in_window(h0, i0) && in_window(h1, i1)) {
                    from_window(i0, h0, t0, k);
                    from_window(i1, h1, t1, k + B);
                    pos = q1;
                    k += 2 * B;
                    through = k == steps;
                    return;
                }
            }
        }
        for (int u = 0; u < Pick::RUNS && !through; ++u) run();
    }
};

// The filters of G groups of eight placements, lane j running rows[j] in
// place from its cursor's state, eight frames a block. A lane's frames
// count is set once its values are all there; rows hold zeros from there on
// to the last block, so lanes that are through run on zeros, as unused
// lanes do.
template <size_t G>
struct LaneFilters {
    static constexpr size_t N = 8 * G;
    size_t used;
    std::array<float*, N> row{};
    std::array<simd::Floats<8>, G> a{}, s1{}, s2{};
    std::array<simd::Floats<8>, G> s1_at{}, s2_at{};  // each lane's state after its last frame
    std::array<simd::Ints<8>, G> count{};
    uint64_t shortest = UINT64_MAX;  // the fewest frames a lane has

    LaneFilters(const BoundPlacement* const* p, PlacementCursor* const* cursor, size_t used_lanes, float* const* rows)
        : used(used_lanes) {
        for (size_t j = 0; j < N; ++j) count[j / 8][j % 8] = INT32_MAX;
        for (size_t j = 0; j < used; ++j) {
            row[j] = rows[j];
            a[j / 8][j % 8] = p[j]->a;
            s1[j / 8][j % 8] = cursor[j]->s1;
            s2[j / 8][j % 8] = cursor[j]->s2;
        }
        s1_at = s1;
        s2_at = s2;
    }

    void through(size_t j, uint64_t frames) {
        count[j / 8][j % 8] = static_cast<int>(frames);
        shortest = std::min(shortest, frames);
    }

    [[gnu::always_inline]] inline void block(uint64_t k0) {
        // Eight frames of each group's rows, turned so that v[f] is frame f.
        simd::Floats<8> v[G][8];
        for (size_t g = 0; g < G; ++g) {
            for (size_t l = 0; l < 8; ++l) {
                v[g][l] = simd::Floats<8>{};
                if (8 * g + l < used) std::memcpy(&v[g][l], row[8 * g + l] + k0, sizeof(simd::Floats<8>));
            }
            simd::transpose_matrix(v[g]);
        }
        const bool ends_here = k0 + 8 >= shortest;
        for (int f = 0; f < 8; ++f)
            for (size_t g = 0; g < G; ++g) {
                s1[g] = s1[g] + a[g] * (v[g][f] - s1[g]);
                s2[g] = s2[g] + a[g] * (s1[g] - s2[g]);
                v[g][f] = s2[g];
                if (ends_here) {
                    const simd::Ints<8> last = count[g] == static_cast<int>(k0 + f + 1);
                    s1_at[g] = last ? s1[g] : s1_at[g];
                    s2_at[g] = last ? s2[g] : s2_at[g];
                }
            }
        for (size_t g = 0; g < G; ++g) {
            simd::transpose_matrix(v[g]);
            for (size_t l = 0; l < 8 && 8 * g + l < used; ++l)
                std::memcpy(row[8 * g + l] + k0, &v[g][l], sizeof(simd::Floats<8>));
        }
    }

    void keep(PlacementCursor* const* cursor) const {
        for (size_t j = 0; j < used; ++j) {
            cursor[j]->s1 = s1_at[j / 8][j % 8];
            cursor[j]->s2 = s2_at[j / 8][j % 8];
        }
    }
};

// The resampled values of up to LOWPASS_AT_ONCE placements, n[j] frames of
// p[j]'s into rows[j]; the read positions and ends go to the cursors.
template <typename Pick>
[[gnu::always_inline]] inline void resample_all(const BoundPlacement* const* p, PlacementCursor* const* cursor,
                                                const uint64_t* steps, size_t used, float* const* rows, uint64_t* n) {
    std::array<Resampling<Pick>, LOWPASS_AT_ONCE> r;
    for (size_t j = 0; j < used; ++j) r[j] = Resampling<Pick>::from(*p[j], *cursor[j], steps[j], rows[j]);
    for (bool more = true; more;) {
        more = false;
        for (size_t j = 0; j < used; ++j)
            if (!r[j].through) {
                r[j].next();
                more = more || !r[j].through;
            }
    }
    for (size_t j = 0; j < used; ++j) {
        n[j] = r[j].k;
        cursor[j]->pos = r[j].pos;
        cursor[j]->ended = r[j].ended;
    }
}

// The resampling goes a run of frames of every lane at a time, and the
// filters follow as far as every lane's values are there: a filter block's
// chain then overlaps the next run's resampling.
template <typename Pick, size_t G>
[[gnu::always_inline]] inline void lowpass_runs(const BoundPlacement* const* p, PlacementCursor* const* cursor,
                                                const uint64_t* steps, size_t used, float* const* rows) {
    std::array<Resampling<Pick>, LOWPASS_AT_ONCE> r;
    uint64_t longest = 0;
    for (size_t j = 0; j < used; ++j) {
        r[j] = Resampling<Pick>::from(*p[j], *cursor[j], steps[j], rows[j]);
        longest = std::max(longest, steps[j]);
    }
    const uint64_t end = (longest + 7) / 8 * 8;
    LaneFilters<G> filters(p, cursor, used, rows);
    auto through = [&](size_t j) __attribute__((always_inline)) {
        std::fill(rows[j] + r[j].k, rows[j] + end, 0.0f);
        filters.through(j, r[j].k);
        cursor[j]->pos = r[j].pos;
        cursor[j]->ended = r[j].ended;
        cursor[j]->done += r[j].k;
    };
    for (size_t j = 0; j < used; ++j)
        if (r[j].through) through(j);
    // The filters run a run behind: a lane found through in a run may have
    // ended where the one before it did, and its last frame must be known
    // before that frame is filtered.
    uint64_t k0 = 0, ready = 0;
    for (bool more = true; more;) {
        // Every lane not yet through moves on a whole run.
        more = false;
        for (size_t j = 0; j < used; ++j)
            if (!r[j].through) {
                r[j].next();
                if (r[j].through)
                    through(j);
                else
                    more = true;
            }
        for (; k0 + 8 <= ready; k0 += 8) filters.block(k0);
        ready = std::min(ready + Resampling<Pick>::RUN, end);
    }
    for (; k0 < end; k0 += 8) filters.block(k0);
    filters.keep(cursor);
}

template <typename Pick>
[[gnu::always_inline]] inline void lowpass_two_passes(const BoundPlacement* const* p, PlacementCursor* const* cursor,
                                                      const uint64_t* steps, size_t used, float* const* rows) {
    if (used > 8)
        lowpass_runs<Pick, 2>(p, cursor, steps, used, rows);
    else
        lowpass_runs<Pick, 1>(p, cursor, steps, used, rows);
}

template <typename Pick>
[[gnu::always_inline]] inline void resample_steps(const BoundPlacement* const* p, PlacementCursor* const* cursor,
                                                  const uint64_t* steps, size_t used, float* const* rows) {
    uint64_t n[LOWPASS_AT_ONCE];
    resample_all<Pick>(p, cursor, steps, used, rows, n);
    for (size_t j = 0; j < used; ++j) cursor[j]->done += n[j];
}

// One placement's resampled values a frame at a time, as on x86-64's
// baseline.
void resample_baseline(const BoundPlacement& p, PlacementCursor& c, uint64_t steps, float* x) {
    const float* const source = p.source;
    const uint64_t length = p.length;
    const double step = p.step;
    double pos = c.pos;
    uint64_t k = 0;
    for (; k < steps; ++k) {
        if (!resampled(source, length, pos, x[k])) {
            c.ended = true;
            break;
        }
        pos = pos + step;
    }
    c.pos = pos;
    c.done += k;
}

// Four lanes to a vector, up to eight at once. Out of line: flattened into
// the dispatch its two group sizes would share one function, and run slower.
[[gnu::noinline]] void lowpass_baseline(const BoundPlacement* const* p, PlacementCursor* const* c,
                                        const uint64_t* steps, size_t used, float* const* rows) {
    for (size_t j = 0; j < used; j += 8) {
        const size_t n = std::min<size_t>(8, used - j);
        if (n > 4)
            lowpass_sse2<2>(p + j, c + j, steps + j, n, rows + j);
        else
            lowpass_sse2<1>(p + j, c + j, steps + j, n, rows + j);
    }
}

// The low-passed placements and the unfiltered ones at each width: on
// x86-64's baseline in one pass, groups of four lanes, or one at a time;
// with AVX2 or AVX-512 in runs of eight or sixteen frames, picked by
// permutes (see Resampling), the filters in a second pass.
template <int W>
using PickAt = std::conditional_t<W == 16, PickAvx512, PickAvx2>;

struct Lowpass {
    template <int W>
    [[gnu::always_inline]] static inline void run(const BoundPlacement* const* p, PlacementCursor* const* c,
                                                  const uint64_t* steps, size_t used, float* const* rows) {
        if constexpr (W == 4)
            lowpass_baseline(p, c, steps, used, rows);
        else
            lowpass_two_passes<PickAt<W>>(p, c, steps, used, rows);
    }
};

struct Resample {
    template <int W>
    [[gnu::always_inline]] static inline void run(const BoundPlacement* const* p, PlacementCursor* const* c,
                                                  const uint64_t* steps, size_t used, float* const* rows) {
        if constexpr (W == 4)
            for (size_t j = 0; j < used; ++j) resample_baseline(*p[j], *c[j], steps[j], rows[j]);
        else
            resample_steps<PickAt<W>>(p, c, steps, used, rows);
    }
};

}  // namespace

void lowpass_steps(const BoundPlacement* const* p, PlacementCursor* const* cursor, const uint64_t* steps, size_t used,
                   float* const* rows) {
    simd::at_widest<Lowpass>(p, cursor, steps, used, rows);
}

namespace testing {
void lowpass_steps_baseline(const BoundPlacement* const* p, PlacementCursor* const* cursor, const uint64_t* steps,
                            size_t used, float* const* rows) {
    simd::run_4<Lowpass>(p, cursor, steps, used, rows);
}
}  // namespace testing

namespace {

// The first frame at which the end fade's gain drops below 1: the gain
// falls with k, so a search finds it. Before it the gain is exactly 1, and
// y times 1 is y.
uint64_t fade_start(const BoundPlacement& p, uint64_t count) {
    uint64_t lo = 0, hi = count;
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (static_cast<float>(p.planned - mid) / p.fade < 1.0f)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// W frames of a placement's worked-out values at a time: the same products
// and sums as one at a time.
template <int W, bool Send>
[[gnu::always_inline]] inline void add_worked_out(const BoundPlacement& p, const float* y, uint64_t first,
                                                  uint64_t count) {
    using F = simd::Floats<W>;
    using I = simd::Ints<W>;
    const uint64_t body = std::max(first, fade_start(p, first + count));
    const uint64_t end = first + count;
    float* out = p.out;
    float* bus = p.bus;
    const float left = p.left, right = p.right, send = p.send;
    auto add = [&](uint64_t k, F v) __attribute__((always_inline)) {
        const F l = v * left, r = v * right;
        F lr0, lr1;
        simd::interleave(l, r, lr0, lr1);
        F o0, o1;
        std::memcpy(&o0, out + 2 * k, sizeof o0);
        std::memcpy(&o1, out + 2 * k + W, sizeof o1);
        o0 = o0 + lr0;
        o1 = o1 + lr1;
        std::memcpy(out + 2 * k, &o0, sizeof o0);
        std::memcpy(out + 2 * k + W, &o1, sizeof o1);
        if constexpr (Send) {
            F b0, b1;
            std::memcpy(&b0, bus + 2 * k, sizeof b0);
            std::memcpy(&b1, bus + 2 * k + W, sizeof b1);
            b0 = b0 + lr0 * send;
            b1 = b1 + lr1 * send;
            std::memcpy(bus + 2 * k, &b0, sizeof b0);
            std::memcpy(bus + 2 * k + W, &b1, sizeof b1);
        }
    };
    auto one = [&](uint64_t k, float v) __attribute__((always_inline)) {
        const float l = v * left;
        const float r = v * right;
        out[2 * k] += l;
        out[2 * k + 1] += r;
        if constexpr (Send) {
            bus[2 * k] += l * send;
            bus[2 * k + 1] += r * send;
        }
    };
    // y[k - first] is frame k. Where the gain is 1, y times 1 is y.
    uint64_t k = first;
    for (; k + W <= body; k += W) {
        F v;
        std::memcpy(&v, y + (k - first), sizeof v);
        add(k, v);
    }
    for (; k < body; ++k) one(k, y[k - first]);
    // The fade: planned - k counts down, and below 2^24 an int becomes the
    // same float as the count does.
    const F fade = F{} + p.fade;
    I down;
    for (int j = 0; j < W; ++j) down[j] = j;
    if (p.planned < (uint64_t{1} << 24)) {
        for (; k + W <= end; k += W) {
            const F left_frames = __builtin_convertvector(static_cast<int>(p.planned - k) - down, F);
            const F q = left_frames / fade;
            const F g = F{} + 1.0f < q ? F{} + 1.0f : q;
            F v;
            std::memcpy(&v, y + (k - first), sizeof v);
            add(k, v * g);
        }
    }
    for (; k < end; ++k) one(k, y[k - first] * std::min(static_cast<float>(p.planned - k) / p.fade, 1.0f));
}

// W frames at a time up to AVX2's eight (AVX-512 takes the AVX2 form).
struct AddWorkedOut {
    template <int W>
    [[gnu::always_inline]] static inline void run(const BoundPlacement* p, const float* y, uint64_t first,
                                                  uint64_t count) {
        if (p->send > 0.0f)
            add_worked_out<W, true>(*p, y, first, count);
        else
            add_worked_out<W, false>(*p, y, first, count);
    }
};

// Moves an unfiltered placement's cursor on without working out its values.
void skip(const BoundPlacement& p, PlacementCursor& c, uint64_t steps) {
    const uint64_t length = p.length;
    const double step = p.step;
    double pos = c.pos;
    uint64_t k = c.done;
    for (const uint64_t end = k + steps; k < end; ++k) {
        if (static_cast<uint64_t>(pos) + 1 >= length) {
            c.ended = true;
            break;
        }
        pos = pos + step;
    }
    c.pos = pos;
    c.done = k;
}

}  // namespace

void add_worked_out(const BoundPlacement& p, const float* y, uint64_t first, uint64_t count) {
    simd::at_widest_to_8<AddWorkedOut>(&p, y, first, count);
}

void resample_steps(const BoundPlacement* const* p, PlacementCursor* const* cursor, const uint64_t* steps, size_t used,
                    float* const* rows) {
    simd::at_widest<Resample>(p, cursor, steps, used, rows);
}

void skip_unfiltered(const BoundPlacement& p, PlacementCursor& cursor, uint64_t steps) { skip(p, cursor, steps); }

}  // namespace korva
