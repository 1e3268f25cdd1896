#include "render/saw_voice.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <immintrin.h>

#include "korva/cr_math.hpp"
#include "korva/numeric.hpp"
#include "render/sound_queue.hpp"
#include "simd/cpu.hpp"
#include "simd/vec.hpp"

namespace korva {

namespace {

constexpr float PI = 3.14159265358979f;

// Notes a call works out side by side.
constexpr size_t NOTES = 4;

// How many frames the filter runs behind the saws, and the mixes kept.
constexpr uint64_t LAG = 4;
constexpr uint64_t RING = 8;

// std::min(x, 1.0f), as min_one does it in every lane.
inline float min1(float x) { return 1.0f < x ? 1.0f : x; }

// Frames from one frame whose filter coefficient is worked out first to the
// next (see coefficients).
constexpr uint64_t SPAN = 8;

// The filter coefficient of frames [first, first + count) of a note, through
// the vector exp and sin. Every step from the frame number to the cutoff is
// monotonic and correctly rounded, so the cutoff only falls (or only rises)
// along a note, and where two frames have the same cutoff (neither zero nor
// NaN) every frame between them has it too. The cutoffs of every SPAN-th
// frame and the last are worked out first, then those of the frames between
// two that differ; the frames between two the same take their coefficient.
// Late in a long note the cutoff has all but stopped falling, and most of
// these stretches are flat.
[[gnu::always_inline]] inline void coefficients(const BoundSawNote& note, uint64_t first, uint64_t count, float* g) {
    if (count == 0) return;
    const float sr = note.sample_rate;
    const float ceiling = 0.2f * sr;
    // v[i] belongs to frame at[i]; room for the last four at once.
    alignas(16) std::array<int, SAW_STEPS_MAX + 4> at;
    alignas(16) std::array<float, SAW_STEPS_MAX + 4> v;
    // Frame numbers within a note fit an int: a loop has far fewer frames.
    const int k0 = static_cast<int>(first);
    // The cutoffs of v[from, to), of frames at[from, to) or, in order, of
    // frames from, from + 1, ...
    const auto cutoffs = [&](size_t from, size_t to, bool in_order) {
        if (!in_order) std::fill(at.begin() + to, at.begin() + to + 3, 0);
        for (size_t i = from; i < to; i += 4) {
            simd::Ints<4> k = simd::Ints<4>{0, 1, 2, 3} + static_cast<int>(i);
            if (!in_order) std::memcpy(&k, at.data() + i, sizeof k);
            simd::store(v.data() + i, __builtin_convertvector(k + k0, simd::Floats<4>) / sr / -0.18f);
        }
        math::exp(v.data() + from, v.data() + from, to - from);
        for (size_t i = from; i < to; ++i) v[i] = std::min((v[i] * note.sweep + 1.0f) * note.cutoff, ceiling);
    };
    const auto same = [&](size_t i, size_t j) {
        uint32_t a, b;
        std::memcpy(&a, &v[i], sizeof a);
        std::memcpy(&b, &v[j], sizeof b);
        return a == b && v[i] == v[i] && v[i] != 0.0f;
    };
    // The cutoff falls slowest at the end of the call: unless its last
    // stretch is flat, every frame is worked out.
    bool late = false;
    if (count > SPAN) {
        at[0] = static_cast<int>(count - 1 - SPAN);
        at[1] = static_cast<int>(count - 1);
        cutoffs(0, 2, false);
        late = same(0, 1);
    }
    size_t marks = 0, n = 0;
    std::array<bool, SAW_STEPS_MAX / SPAN + 1> flat{};
    if (late) {
        for (uint64_t m = 0; m + 1 < count; m += SPAN) at[marks++] = static_cast<int>(m);
        at[marks++] = static_cast<int>(count - 1);
        cutoffs(0, marks, false);
        n = marks;
        for (size_t i = 0; i + 1 < marks; ++i) {
            flat[i] = same(i, i + 1);
            if (!flat[i])
                for (int m = at[i] + 1; m < at[i + 1]; ++m) at[n++] = m;
        }
        cutoffs(marks, n, false);
    } else {
        n = count;
        cutoffs(0, n, true);
    }
    for (size_t i = 0; i < n; ++i) v[i] = PI * v[i] / sr;
    math::sin(v.data(), v.data(), n);
    if (!late) {
        for (size_t i = 0; i < n; ++i) g[i] = 2.0f * v[i];
        return;
    }
    for (size_t i = 0; i < n; ++i) g[at[i]] = 2.0f * v[i];
    for (size_t i = 0; i + 1 < marks; ++i)
        if (flat[i]) std::fill(g + at[i] + 1, g + at[i + 1], g[at[i]]);
}

// What a call works out before its loop over frames, whichever the width of
// its vectors: the filter coefficients and the envelope of every frame, side
// by side, and where the loop stops to save notes that end there.
struct Prepared {
    size_t used = 0;
    uint64_t longest = 0;
    std::array<uint64_t, NOTES> ends{};  // the distinct step counts, rising
    size_t segments = 0;
    std::array<float*, NOTES> rows{};  // unused lanes write to `spare`
    // Where every note's envelope is flat over the call, the loop takes it
    // from flat_amp instead of a row.
    bool flat = true;
    std::array<float, NOTES> flat_amp{};
    // The coefficients, a row for each note that does not share another's.
    // Where all notes share one (they do when they began together), the
    // AVX2 loop reads it instead of the columns.
    alignas(16) float g_rows[NOTES][SAW_STEPS_MAX];
    const float* one_row = nullptr;
    // Note j's coefficient and envelope at frame m at [NOTES * m + j], and
    // room to read eight floats from the last frame on.
    alignas(32) float g[NOTES * SAW_STEPS_MAX + 8];
    alignas(32) float amp[NOTES * SAW_STEPS_MAX + 8];
    alignas(32) float spare[2 * SAW_STEPS_MAX];
};

[[gnu::always_inline]] inline void prepare(const BoundSawNote* const* notes, SawCursor* const* cursor,
                                           const uint64_t* steps, size_t used, float* const* rows, bool may_share,
                                           Prepared& p) {
    p.used = used;
    for (size_t j = 0; j < used; ++j) {
        p.longest = std::max(p.longest, steps[j]);
        size_t at = 0;
        while (at < p.segments && p.ends[at] < steps[j]) ++at;
        if (at < p.segments && p.ends[at] == steps[j]) continue;
        for (size_t e = p.segments; e > at; --e) p.ends[e] = p.ends[e - 1];
        p.ends[at] = steps[j];
        ++p.segments;
    }
    // Whole steps of four frames, for the turn from rows to columns.
    const uint64_t padded = (p.longest + 3) / 4 * 4;

    // The coefficients through the vector exp and sin, once for notes that
    // share them, a row per note; then turned into columns unless one row
    // serves all and the loop may read it.
    static const float zeros[SAW_STEPS_MAX] = {};
    std::array<const float*, NOTES> g{};
    for (size_t j = 0; j < NOTES; ++j) {
        p.rows[j] = j < used ? rows[j] : p.spare;
        g[j] = zeros;
        if (j >= used) continue;
        const BoundSawNote& note = *notes[j];
        const SawCursor& c = *cursor[j];
        bool shared = false;
        for (size_t e = 0; e < j && !shared; ++e) {
            const BoundSawNote& other = *notes[e];
            if (other.sample_rate == note.sample_rate && other.cutoff == note.cutoff && other.sweep == note.sweep &&
                cursor[e]->done == c.done && steps[e] >= steps[j]) {
                g[j] = g[e];
                shared = true;
            }
        }
        if (shared) continue;
        coefficients(note, c.done, steps[j], p.g_rows[j]);
        std::fill(p.g_rows[j] + steps[j], p.g_rows[j] + padded, 0.0f);
        g[j] = p.g_rows[j];
    }
    bool one_row = may_share;
    for (size_t j = 1; j < used; ++j) one_row = one_row && g[j] == g[0];
    if (one_row) p.one_row = g[0];
    for (uint64_t m = 0; m < padded && !one_row; m += 4) {
        __m128 r0 = _mm_load_ps(g[0] + m), r1 = _mm_load_ps(g[1] + m), r2 = _mm_load_ps(g[2] + m),
               r3 = _mm_load_ps(g[3] + m);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_store_ps(p.g + NOTES * m, r0);
        _mm_store_ps(p.g + NOTES * m + 4, r1);
        _mm_store_ps(p.g + NOTES * m + 8, r2);
        _mm_store_ps(p.g + NOTES * m + 12, r3);
    }

    // The envelope: the attack only rises and the release only falls, so a
    // note whose attack is through at its first frame and whose release has
    // not begun at its last is at level * 0.2 throughout.
    std::array<bool, NOTES> flat{};
    for (size_t j = 0; j < NOTES; ++j) {
        flat[j] = true;
        if (j >= used) continue;
        const BoundSawNote& note = *notes[j];
        const float sr = note.sample_rate, release = 0.03f * note.sample_rate;
        // Frame numbers within a note fit an int: a loop has far fewer frames.
        const int k0 = static_cast<int>(cursor[j]->done);
        const int n = static_cast<int>(note.n);
        const auto attack = [&](int k) { return min1(static_cast<float>(k) / sr / 0.004f); };
        const auto decay = [&](int k) {
            return min1(static_cast<float>(static_cast<int>(static_cast<unsigned>(n) - static_cast<unsigned>(k))) /
                        release);
        };
        flat[j] = steps[j] == 0 || (sr > 0.0f && note.n <= INT_MAX && attack(k0) == 1.0f &&
                                    decay(k0 + static_cast<int>(steps[j]) - 1) == 1.0f);
        p.flat_amp[j] = decay(k0) * attack(k0) * note.level * 0.2f;
        p.flat = p.flat && flat[j];
    }
    if (p.flat) return;
    for (size_t j = 0; j < NOTES; ++j) {
        if (flat[j]) {
            for (uint64_t m = 0; m < padded; ++m) p.amp[NOTES * m + j] = p.flat_amp[j];
            continue;
        }
        const BoundSawNote& note = *notes[j];
        const float sr = note.sample_rate, release = 0.03f * note.sample_rate, level = note.level;
        const simd::Ints<4> n = simd::Ints<4>{1, 1, 1, 1} * static_cast<int>(note.n);
        simd::Ints<4> k = simd::Ints<4>{0, 1, 2, 3} + static_cast<int>(cursor[j]->done);
        for (uint64_t m = 0; m < padded; m += 4) {
            const simd::Floats<4> kf = __builtin_convertvector(k, simd::Floats<4>);
            const simd::Floats<4> left = __builtin_convertvector(n - k, simd::Floats<4>);
            const simd::Floats<4> t = kf / sr;
            const simd::Floats<4> amp = simd::min_one(left / release) * simd::min_one(t / 0.004f) * level * 0.2f;
            for (size_t i = 0; i < 4; ++i) p.amp[NOTES * (m + i) + j] = amp[i];
            k = k + 4;
        }
    }
}

// prepare for either width: the loops over frames in it take the width of
// the caller's vectors.
void prepare_sse2(const BoundSawNote* const* notes, SawCursor* const* cursor, const uint64_t* steps, size_t used,
                  float* const* rows, Prepared& p) {
    prepare(notes, cursor, steps, used, rows, false, p);
}
[[gnu::target("avx2")]] void prepare_avx2(const BoundSawNote* const* notes, SawCursor* const* cursor,
                                          const uint64_t* steps, size_t used, float* const* rows, Prepared& p) {
    prepare(notes, cursor, steps, used, rows, true, p);
}

// The weights of the five saws in the left channel; the right's are the
// same in reverse order.
std::array<float, 5> left_weights(const BoundSawNote& note) {
    const float width = note.width, half = width / 2.0f;
    return {1.0f + width, 1.0f + half, 1.0f, 1.0f - half, 1.0f - width};
}

// Four notes in the lanes of four-float vectors, the left and the right
// channel in vectors of their own: every x86-64 processor has these.
struct NoteLanes {
    simd::Floats<4> inc[5], upper[5], weight[5], phase[5];
    simd::Floats<4> low_l, band_l, low_r, band_r, flat;
};

inline bool any4(simd::Ints<4> m) { return _mm_movemask_ps(reinterpret_cast<__m128>(m)) != 0; }

// One frame on in every lane's phase, wrapping below 1; the lanes that wrap
// join `wraps`. `one` holds the bits of 1.0f in every lane.
template <typename V, typename M>
[[gnu::always_inline]] inline void step_phase(V& phase, const V& inc, const M& one, M& wraps) {
    V p = phase + inc;
    const M w = p >= 1.0f;
    p = p - reinterpret_cast<V>(w & one);
    phase = p;
    wraps |= w;
}

// The naive saw at phases p with the polynomial step correction around its
// wrap, in every lane; `any` tells whether a mask has a lane set. Vectors go
// by reference: the eight-lane form is inlined into AVX2 code.
template <typename V, typename M, typename Any>
[[gnu::always_inline]] inline void corrected_saw(const V& p, const V& inc, const V& upper, Any any, V& s) {
    const V s0 = 2.0f * p - 1.0f;
    const M after = p < inc;
    const M before = p > upper;
    s = s0;
    if (any(after | before)) {
        const V xa = p / inc;
        const V xb = (p - 1.0f) / inc;
        const V after_wrap = s0 - (2.0f * xa - xa * xa - 1.0f);
        const V before_wrap = s0 - (xb * xb + 2.0f * xb + 1.0f);
        s = after ? after_wrap : (before ? before_wrap : s0);
    }
}

// The two mixes of a frame with a lane near a wrap: the polynomial step
// corrections, worked out for the saws that need one. Out of the loop, so
// that the loop keeps none of its values.
[[gnu::noinline]] void mix_near_wraps(const simd::Floats<4>* phase, const NoteLanes& v, simd::Floats<4>& mix_l,
                                      simd::Floats<4>& mix_r) {
    for (size_t k = 0; k < 5; ++k) {
        simd::Floats<4> s;
        corrected_saw<simd::Floats<4>, simd::Ints<4>>(phase[k], v.inc[k], v.upper[k], any4, s);
        if (k == 0) {
            mix_l = s * v.weight[0];
            mix_r = s * v.weight[4];
        } else {
            mix_l = mix_l + s * v.weight[k];
            mix_r = mix_r + s * v.weight[4 - k];
        }
    }
}

// The frames [from, to) of the notes. A frame near a wrap is one whose saw
// wraps or wraps on the next frame (for phases and increments of at least
// zero, both tests of the step correction imply one of these), so the loop
// tests that with the wraps it works out anyway, one frame behind the saws,
// and works out the exact tests and corrections only for such frames (few
// are), from the phases it keeps of the last two frames. The last frame
// takes the exact tests always, since the next one is not worked out here.
template <bool Flat>
inline void note_frames(NoteLanes& v, const Prepared& pre, uint64_t from, uint64_t to, bool exact) {
    if (from == to) return;
    simd::Floats<4> phase[5];
    for (size_t k = 0; k < 5; ++k) phase[k] = v.phase[k];
    simd::Floats<4> low_l = v.low_l, band_l = v.band_l, low_r = v.low_r, band_r = v.band_r;
    simd::Floats<4> kept[2][5];
    float* const r0 = pre.rows[0];
    float* const r1 = pre.rows[1];
    float* const r2 = pre.rows[2];
    float* const r3 = pre.rows[3];
    const simd::Ints<4> one = reinterpret_cast<simd::Ints<4>>(simd::Floats<4>{1.0f, 1.0f, 1.0f, 1.0f});
    // The naive saws of frame m and their mixes; the lanes that wrap.
    const auto saws = [&](uint64_t m, simd::Floats<4>& mix_l, simd::Floats<4>& mix_r) {
        simd::Ints<4> wraps = {};
        for (size_t k = 0; k < 5; ++k) {
            step_phase(phase[k], v.inc[k], one, wraps);
            const simd::Floats<4> p = phase[k];
            kept[m & 1][k] = p;
            const simd::Floats<4> s = 2.0f * p - 1.0f;
            if (k == 0) {
                mix_l = s * v.weight[0];
                mix_r = s * v.weight[4];
            } else {
                mix_l = mix_l + s * v.weight[k];
                mix_r = mix_r + s * v.weight[4 - k];
            }
        }
        return _mm_movemask_ps(reinterpret_cast<__m128>(wraps));
    };
    const auto filter = [&](uint64_t m, simd::Floats<4> mix_l, simd::Floats<4> mix_r) {
        const simd::Floats<4> g = simd::load<simd::Floats<4>>(pre.g + NOTES * m);
        const simd::Floats<4> amp = Flat ? v.flat : simd::load<simd::Floats<4>>(pre.amp + NOTES * m);
        // The outputs read the band state of the previous sample: this
        // sample's oscillators reach the output one sample later.
        low_l = low_l + g * band_l;
        low_r = low_r + g * band_r;
        const simd::Floats<4> yl = amp * low_l;
        const simd::Floats<4> yr = amp * low_r;
        const __m128 a = _mm_unpacklo_ps(yl, yr), b = _mm_unpackhi_ps(yl, yr);
        _mm_storel_pi(reinterpret_cast<__m64*>(r0 + 2 * m), a);
        _mm_storeh_pi(reinterpret_cast<__m64*>(r1 + 2 * m), a);
        _mm_storel_pi(reinterpret_cast<__m64*>(r2 + 2 * m), b);
        _mm_storeh_pi(reinterpret_cast<__m64*>(r3 + 2 * m), b);
        band_l = band_l + g * (mix_l - low_l - 0.9f * band_l);
        band_r = band_r + g * (mix_r - low_r - 0.9f * band_r);
    };
    // The filter runs LAG frames behind the saws, so that a corrected mix
    // is ready well before the filter takes it.
    simd::Floats<4> mixes_l[RING], mixes_r[RING];
    const int always = exact ? 1 : 0;
    int wrapped = 0;
    for (uint64_t m = from; m < to; ++m) {
        const int next = saws(m, mixes_l[m % RING], mixes_r[m % RING]);
        if (m > from && __builtin_expect((wrapped | next | always) != 0, 0))
            mix_near_wraps(kept[(m - 1) & 1], v, mixes_l[(m - 1) % RING], mixes_r[(m - 1) % RING]);
        wrapped = next;
        if (m >= from + LAG) filter(m - LAG, mixes_l[(m - LAG) % RING], mixes_r[(m - LAG) % RING]);
    }
    mix_near_wraps(kept[(to - 1) & 1], v, mixes_l[(to - 1) % RING], mixes_r[(to - 1) % RING]);
    for (uint64_t m = std::max(from, to > LAG ? to - LAG : 0); m < to; ++m)
        filter(m, mixes_l[m % RING], mixes_r[m % RING]);
    for (size_t k = 0; k < 5; ++k) v.phase[k] = phase[k];
    v.low_l = low_l;
    v.band_l = band_l;
    v.low_r = low_r;
    v.band_r = band_r;
}

void steps_sse2(const BoundSawNote* const* notes, SawCursor* const* cursor, const uint64_t* steps, size_t used,
                float* const* rows) {
    Prepared pre;
    prepare_sse2(notes, cursor, steps, used, rows, pre);
    NoteLanes v{};
    for (size_t j = 0; j < used; ++j) {
        const BoundSawNote& note = *notes[j];
        const SawCursor& c = *cursor[j];
        const std::array<float, 5> l = left_weights(note);
        for (size_t k = 0; k < 5; ++k) {
            v.inc[k][j] = note.inc[k];
            v.upper[k][j] = 1.0f - note.inc[k];
            v.weight[k][j] = l[k];
            v.phase[k][j] = c.phase[k];
        }
        v.low_l[j] = c.low_l;
        v.band_l[j] = c.band_l;
        v.low_r[j] = c.low_r;
        v.band_r[j] = c.band_r;
        v.flat[j] = pre.flat_amp[j];
    }
    // Phases or increments below zero (never met) take the exact tests on
    // every frame.
    simd::Ints<4> below = {};
    for (size_t k = 0; k < 5; ++k) below |= (v.phase[k] < 0.0f) | (v.inc[k] < 0.0f);
    const bool exact = any4(below);
    uint64_t m = 0;
    for (size_t e = 0; e < pre.segments; ++e) {
        const uint64_t end = pre.ends[e];
        if (pre.flat)
            note_frames<true>(v, pre, m, end, exact);
        else
            note_frames<false>(v, pre, m, end, exact);
        m = end;
        for (size_t j = 0; j < used; ++j) {
            if (steps[j] != end) continue;
            SawCursor& c = *cursor[j];
            c.done += end;
            for (size_t k = 0; k < 5; ++k) c.phase[k] = v.phase[k][j];
            c.low_l = v.low_l[j];
            c.band_l = v.band_l[j];
            c.low_r = v.low_r[j];
            c.band_r = v.band_r[j];
        }
    }
}

// With AVX2, four notes fill the eight lanes of one vector, lane 2j note j's
// left channel and 2j + 1 its right: both run the note's saws, and each
// mixes them with its own weights. Half the vectors of the four-lane form,
// and one filter chain instead of two.
using Pairs = simd::Floats<8>;
using PairInts = simd::Ints<8>;

// The naive saw's term of a mix, (2 * phase - 1) * weight, is (phase - 0.5)
// * (2 * weight) to the bit: 2 * phase - 1 is twice phase - 0.5 exactly (the
// latter is zero or at least 2^-25 in size), so both products are the same
// number before rounding. That holds while nothing overflows, which phases,
// increments and weights below 2^100 ensure over a call; beyond that the
// call takes the four-lane form.
struct PairLanes {
    Pairs inc[5], upper[5], weight[5], twice[5], phase[5];
    Pairs low, band, flat;
};

[[gnu::target("avx2")]] inline bool any8(PairInts m) { return _mm256_movemask_ps(reinterpret_cast<__m256>(m)) != 0; }

[[gnu::target("avx2"), gnu::noinline]] Pairs mix_near_wraps(const Pairs* phase, const PairLanes& v) {
    Pairs mix;
    for (size_t k = 0; k < 5; ++k) {
        Pairs s;
        corrected_saw<Pairs, PairInts>(phase[k], v.inc[k], v.upper[k], any8, s);
        mix = k == 0 ? s * v.weight[0] : mix + s * v.weight[k];
    }
    return mix;
}

// As note_frames.
template <bool Flat, bool OneRow>
[[gnu::target("avx2")]] inline void pair_frames(PairLanes& v, const Prepared& pre, uint64_t from, uint64_t to,
                                                bool exact) {
    if (from == to) return;
    Pairs phase[5];
    for (size_t k = 0; k < 5; ++k) phase[k] = v.phase[k];
    Pairs low = v.low, band = v.band;
    Pairs kept[2][5];
    const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    float* const r0 = pre.rows[0];
    float* const r1 = pre.rows[1];
    float* const r2 = pre.rows[2];
    float* const r3 = pre.rows[3];
    const PairInts one = reinterpret_cast<PairInts>(Pairs{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
    const auto saws = [&](uint64_t m, Pairs & mix) __attribute__((target("avx2"), always_inline)) {
        PairInts wraps = {};
        for (size_t k = 0; k < 5; ++k) {
            step_phase(phase[k], v.inc[k], one, wraps);
            const Pairs p = phase[k];
            kept[m & 1][k] = p;
            const Pairs h = p - 0.5f;
            mix = k == 0 ? h * v.twice[0] : mix + h * v.twice[k];
        }
        return _mm256_movemask_ps(reinterpret_cast<__m256>(wraps));
    };
    const auto filter = [&](uint64_t m, Pairs mix) __attribute__((target("avx2"), always_inline)) {
        const Pairs g = OneRow ? _mm256_broadcast_ss(pre.one_row + m)
                               : _mm256_permutevar8x32_ps(_mm256_loadu_ps(pre.g + NOTES * m), pairs);
        const Pairs amp = Flat ? v.flat : _mm256_permutevar8x32_ps(_mm256_loadu_ps(pre.amp + NOTES * m), pairs);
        low = low + g * band;
        const Pairs y = amp * low;
        const __m128 a = _mm256_castps256_ps128(y), b = _mm256_extractf128_ps(y, 1);
        _mm_storel_pi(reinterpret_cast<__m64*>(r0 + 2 * m), a);
        _mm_storeh_pi(reinterpret_cast<__m64*>(r1 + 2 * m), a);
        _mm_storel_pi(reinterpret_cast<__m64*>(r2 + 2 * m), b);
        _mm_storeh_pi(reinterpret_cast<__m64*>(r3 + 2 * m), b);
        band = band + g * (mix - low - 0.9f * band);
    };
    // The filter runs LAG frames behind the saws, so that a corrected mix
    // is ready well before the filter takes it.
    Pairs mixes[RING];
    const int always = exact ? 1 : 0;
    int wrapped = 0;
    for (uint64_t m = from; m < to; ++m) {
        const int next = saws(m, mixes[m % RING]);
        if (m > from && __builtin_expect((wrapped | next | always) != 0, 0))
            mixes[(m - 1) % RING] = mix_near_wraps(kept[(m - 1) & 1], v);
        wrapped = next;
        if (m >= from + LAG) filter(m - LAG, mixes[(m - LAG) % RING]);
    }
    mixes[(to - 1) % RING] = mix_near_wraps(kept[(to - 1) & 1], v);
    for (uint64_t m = std::max(from, to > LAG ? to - LAG : 0); m < to; ++m) filter(m, mixes[m % RING]);
    for (size_t k = 0; k < 5; ++k) v.phase[k] = phase[k];
    v.low = low;
    v.band = band;
}

[[gnu::target("avx2")]] void steps_avx2(const BoundSawNote* const* notes, SawCursor* const* cursor,
                                        const uint64_t* steps, size_t used, float* const* rows) {
    bool small = true;
    for (size_t j = 0; j < used; ++j) {
        const std::array<float, 5> l = left_weights(*notes[j]);
        for (size_t k = 0; k < 5; ++k)
            small = small && std::fabs(notes[j]->inc[k]) < 0x1p100f && std::fabs(cursor[j]->phase[k]) < 0x1p100f &&
                    std::fabs(l[k]) < 0x1p100f;
    }
    if (!small) return steps_sse2(notes, cursor, steps, used, rows);
    Prepared pre;
    prepare_avx2(notes, cursor, steps, used, rows, pre);
    PairLanes v{};
    for (size_t j = 0; j < used; ++j) {
        const BoundSawNote& note = *notes[j];
        const SawCursor& c = *cursor[j];
        const std::array<float, 5> l = left_weights(note);
        for (size_t k = 0; k < 5; ++k)
            for (size_t side = 0; side < 2; ++side) {
                v.inc[k][2 * j + side] = note.inc[k];
                v.upper[k][2 * j + side] = 1.0f - note.inc[k];
                v.weight[k][2 * j + side] = side == 0 ? l[k] : l[4 - k];
                v.twice[k][2 * j + side] = 2.0f * v.weight[k][2 * j + side];
                v.phase[k][2 * j + side] = c.phase[k];
            }
        v.low[2 * j] = c.low_l;
        v.low[2 * j + 1] = c.low_r;
        v.band[2 * j] = c.band_l;
        v.band[2 * j + 1] = c.band_r;
        v.flat[2 * j] = v.flat[2 * j + 1] = pre.flat_amp[j];
    }
    PairInts below = {};
    for (size_t k = 0; k < 5; ++k) below |= (v.phase[k] < 0.0f) | (v.inc[k] < 0.0f);
    const bool exact = any8(below);
    uint64_t m = 0;
    for (size_t e = 0; e < pre.segments; ++e) {
        const uint64_t end = pre.ends[e];
        if (pre.flat && pre.one_row != nullptr)
            pair_frames<true, true>(v, pre, m, end, exact);
        else if (pre.flat)
            pair_frames<true, false>(v, pre, m, end, exact);
        else if (pre.one_row != nullptr)
            pair_frames<false, true>(v, pre, m, end, exact);
        else
            pair_frames<false, false>(v, pre, m, end, exact);
        m = end;
        for (size_t j = 0; j < used; ++j) {
            if (steps[j] != end) continue;
            SawCursor& c = *cursor[j];
            c.done += end;
            for (size_t k = 0; k < 5; ++k) c.phase[k] = v.phase[k][2 * j];
            c.low_l = v.low[2 * j];
            c.low_r = v.low[2 * j + 1];
            c.band_l = v.band[2 * j];
            c.band_r = v.band[2 * j + 1];
        }
    }
}

}  // namespace

void saw_steps(const BoundSawNote* const* notes, SawCursor* const* cursor, const uint64_t* steps, size_t used,
               float* const* rows) {
    static const bool avx2 = cpu_has_avx2();
    if (avx2)
        steps_avx2(notes, cursor, steps, used, rows);
    else
        steps_sse2(notes, cursor, steps, used, rows);
}

namespace testing {
void saw_steps_baseline(const BoundSawNote* const* notes, SawCursor* const* cursor, const uint64_t* steps, size_t used,
                        float* const* rows) {
    steps_sse2(notes, cursor, steps, used, rows);
}
}  // namespace testing

void add_saw_frames(const BoundSawNote& note, const float* y, uint64_t first, uint64_t count) {
    float* out = note.out + 2 * first;
    float* bus = note.bus + 2 * first;
    for (uint64_t m = 0; m < 2 * count; ++m) out[m] += y[m];
    if (note.send != 0.0f)
        for (uint64_t m = 0; m < 2 * count; ++m) bus[m] += y[m] * note.send;
}

}  // namespace korva
