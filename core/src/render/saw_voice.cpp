#include "render/saw_voice.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "korva/cr_math.hpp"
#include "korva/numeric.hpp"
#include "render/sound_queue.hpp"
#include "simd/dispatch.hpp"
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
    // loop reads it instead of the columns.
    alignas(16) float g_rows[NOTES][SAW_STEPS_MAX];
    const float* one_row = nullptr;
    // Note j's coefficient and envelope at frame m at [NOTES * m + j], and
    // room to read eight floats from the last frame on.
    alignas(32) float g[NOTES * SAW_STEPS_MAX + 8];
    alignas(32) float amp[NOTES * SAW_STEPS_MAX + 8];
    alignas(32) float spare[2 * SAW_STEPS_MAX];
};

[[gnu::always_inline]] inline void prepare(const BoundSawNote* const* notes, SawCursor* const* cursor,
                                           const uint64_t* steps, size_t used, float* const* rows, Prepared& p) {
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
    // serves all.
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
    bool one_row = true;
    for (size_t j = 1; j < used; ++j) one_row = one_row && g[j] == g[0];
    if (one_row) p.one_row = g[0];
    for (uint64_t m = 0; m < padded && !one_row; m += 4) {
        simd::Floats<4> r[4] = {simd::load<simd::Floats<4>>(g[0] + m), simd::load<simd::Floats<4>>(g[1] + m),
                                simd::load<simd::Floats<4>>(g[2] + m), simd::load<simd::Floats<4>>(g[3] + m)};
        simd::transpose_matrix(r);
        for (size_t i = 0; i < 4; ++i) simd::store(p.g + NOTES * (m + i), r[i]);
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

// prepare at each width, out of line as the loop it serves: its loops over
// frames take the width's instruction set.
struct Prepare {
    template <int W>
    [[gnu::always_inline]] static inline void run(const BoundSawNote* const* notes, SawCursor* const* cursor,
                                                  const uint64_t* steps, size_t used, float* const* rows, Prepared* p) {
        prepare(notes, cursor, steps, used, rows, *p);
    }
};

// The weights of the five saws in the left channel; the right's are the
// same in reverse order.
std::array<float, 5> left_weights(const BoundSawNote& note) {
    const float width = note.width, half = width / 2.0f;
    return {1.0f + width, 1.0f + half, 1.0f, 1.0f - half, 1.0f - width};
}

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
// wrap, in every lane.
template <typename V, typename M>
[[gnu::always_inline]] inline void corrected_saw(const V& p, const V& inc, const V& upper, V& s) {
    const V s0 = 2.0f * p - 1.0f;
    const M after = p < inc;
    const M before = p > upper;
    s = s0;
    if (simd::any(after | before)) {
        const V xa = p / inc;
        const V xb = (p - 1.0f) / inc;
        const V after_wrap = s0 - (2.0f * xa - xa * xa - 1.0f);
        const V before_wrap = s0 - (xb * xb + 2.0f * xb + 1.0f);
        s = after ? after_wrap : (before ? before_wrap : s0);
    }
}

// The four notes in the lanes of vectors of W floats. With four lanes a
// vector holds the four notes, the left and the right channel in vectors of
// their own (C = 2), the saws worked out once for both. With eight, lane 2j
// holds note j's left channel and 2j + 1 its right (C = 1): both run the
// note's saws, and each mixes them with its own weights; half the vectors,
// and one filter chain instead of two. A frame's coefficient and envelope
// are in the phases' layout, a note's in each of its lanes.
template <int W>
struct NoteLanes {
    static_assert(W == 4 || W == 8);
    static constexpr size_t PER = W / NOTES;  // lanes to a note
    static constexpr size_t C = 2 / PER;      // vectors of each phase's mixes
    using V = simd::Floats<W>;
    V inc[5], upper[5], phase[5];
    V weight[C][5], twice[C][5];
    V low[C], band[C], flat;

    // Note j's lane in vector c of a channel (0 left, 1 right).
    static constexpr size_t lane(size_t j, size_t side) { return PER * j + (PER == 2 ? side : 0); }
    static constexpr size_t vector(size_t side) { return PER == 2 ? 0 : side; }
};

// The four values of notes 0 to 3 from x on, in the phases' layout (eight
// may be read).
template <int W>
[[gnu::always_inline]] inline simd::Floats<W> per_note(const float* x) {
    if constexpr (W == 4) {
        return simd::load<simd::Floats<4>>(x);
    } else {
        const simd::Floats<8> v = simd::load<simd::Floats<8>>(x);
        return __builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3);
    }
}

// The mixes of a frame with a lane near a wrap: the polynomial step
// corrections, worked out for the saws that need one. Out of the loop, so
// that the loop keeps none of its values; the same source at each width,
// compiled for its instruction set.
template <int W>
using Mixes = std::array<simd::Floats<W>, NoteLanes<W>::C>;

template <int W>
[[gnu::always_inline]] inline void near_wraps(const simd::Floats<W>* phase, const NoteLanes<W>& v,
                                              simd::Floats<W>* mix) {
    using V = simd::Floats<W>;
    constexpr size_t C = NoteLanes<W>::C;
    for (size_t k = 0; k < 5; ++k) {
        V s;
        corrected_saw<V, simd::Ints<W>>(phase[k], v.inc[k], v.upper[k], s);
        for (size_t c = 0; c < C; ++c) mix[c] = k == 0 ? s * v.weight[c][0] : mix[c] + s * v.weight[c][k];
    }
}
struct NearWraps {
    template <int W>
    [[gnu::always_inline]] static inline void run(const simd::Floats<W>* phase, const NoteLanes<W>* v,
                                                  simd::Floats<W>* mix) {
        near_wraps<W>(phase, *v, mix);
    }
};

// The frames [from, to) of the notes. A frame near a wrap is one whose saw
// wraps or wraps on the next frame (for phases and increments of at least
// zero, both tests of the step correction imply one of these), so the loop
// tests that with the wraps it works out anyway, one frame behind the saws,
// and works out the exact tests and corrections only for such frames (few
// are), from the phases it keeps of the last two frames. The last frame
// takes the exact tests always, since the next one is not worked out here.
//
// With Twice, the naive saw's term of a mix, (2 * phase - 1) * weight, is
// worked out as (phase - 0.5) * (2 * weight), the same to the bit: 2 * phase
// - 1 is twice phase - 0.5 exactly (the latter is zero or at least 2^-25 in
// size), so both products are the same number before rounding. That holds
// while nothing overflows, which phases, increments and weights below 2^100
// ensure over a call; beyond that the call takes the first form.
template <int W, bool Flat, bool OneRow, bool Twice>
[[gnu::always_inline]] inline void note_frames(NoteLanes<W>& v, const Prepared& pre, uint64_t from, uint64_t to,
                                               bool exact) {
    using V = simd::Floats<W>;
    using M = simd::Ints<W>;
    constexpr size_t C = NoteLanes<W>::C;
    if (from == to) return;
    V phase[5];
    for (size_t k = 0; k < 5; ++k) phase[k] = v.phase[k];
    // The filters' chains, the left's (or both channels') and the right's,
    // named one by one so that they stay in registers.
    V low_a = v.low[0], band_a = v.band[0];
    V low_b = v.low[C - 1], band_b = v.band[C - 1];
    V kept[2][5];
    float* const r0 = pre.rows[0];
    float* const r1 = pre.rows[1];
    float* const r2 = pre.rows[2];
    float* const r3 = pre.rows[3];
    const M one = reinterpret_cast<M>(simd::splat<V>(1.0f));
    // The naive saws of frame m and their mixes; whether a lane wraps.
    const auto saws = [&](uint64_t m, Mixes<W> & mix) __attribute__((always_inline)) {
        M wraps = {};
        for (size_t k = 0; k < 5; ++k) {
            step_phase(phase[k], v.inc[k], one, wraps);
            const V p = phase[k];
            kept[m & 1][k] = p;
            const V s = Twice ? p - 0.5f : 2.0f * p - 1.0f;
            for (size_t c = 0; c < C; ++c) {
                const V w = Twice ? v.twice[c][k] : v.weight[c][k];
                mix[c] = k == 0 ? s * w : mix[c] + s * w;
            }
        }
        return simd::any(wraps) ? 1 : 0;
    };
    const auto filter = [&](uint64_t m, const Mixes<W>& mix) __attribute__((always_inline)) {
        const V g = OneRow ? simd::splat<V>(pre.one_row[m]) : per_note<W>(pre.g + NOTES * m);
        const V amp = Flat ? v.flat : per_note<W>(pre.amp + NOTES * m);
        // The outputs read the band state of the previous sample: this
        // sample's oscillators reach the output one sample later.
        low_a = low_a + g * band_a;
        if constexpr (C == 2) low_b = low_b + g * band_b;
        const V ya = amp * low_a;
        // Notes 0 and 1's frames, then 2 and 3's.
        simd::Floats<4> a, b;
        if constexpr (C == 2) {
            const V yb = amp * low_b;
            simd::interleave(ya, yb, a, b);
        } else {
            a = __builtin_shufflevector(ya, ya, 0, 1, 2, 3);
            b = __builtin_shufflevector(ya, ya, 4, 5, 6, 7);
        }
        simd::store_halves(r0 + 2 * m, r1 + 2 * m, a);
        simd::store_halves(r2 + 2 * m, r3 + 2 * m, b);
        band_a = band_a + g * (mix[0] - low_a - 0.9f * band_a);
        if constexpr (C == 2) band_b = band_b + g * (mix[1] - low_b - 0.9f * band_b);
    };
    // The filter runs LAG frames behind the saws, so that a corrected mix
    // is ready well before the filter takes it.
    Mixes<W> mixes[RING];
    const int always = exact ? 1 : 0;
    int wrapped = 0;
    for (uint64_t m = from; m < to; ++m) {
        const int next = saws(m, mixes[m % RING]);
        if (m > from && __builtin_expect((wrapped | next | always) != 0, 0))
            simd::out_of_line<W, NearWraps>(+kept[(m - 1) & 1], &v, mixes[(m - 1) % RING].data());
        wrapped = next;
        if (m >= from + LAG) filter(m - LAG, mixes[(m - LAG) % RING]);
    }
    simd::out_of_line<W, NearWraps>(+kept[(to - 1) & 1], &v, mixes[(to - 1) % RING].data());
    for (uint64_t m = std::max(from, to > LAG ? to - LAG : 0); m < to; ++m) filter(m, mixes[m % RING]);
    for (size_t k = 0; k < 5; ++k) v.phase[k] = phase[k];
    v.low[0] = low_a;
    v.band[0] = band_a;
    v.low[C - 1] = C == 2 ? low_b : low_a;
    v.band[C - 1] = C == 2 ? band_b : band_a;
}

template <bool Flat, bool OneRow, bool Twice>
struct Frames {
    template <int W>
    [[gnu::always_inline]] static inline void run(NoteLanes<W>* v, const Prepared* pre, uint64_t from, uint64_t to,
                                                  bool exact) {
        note_frames<W, Flat, OneRow, Twice>(*v, *pre, from, to, exact);
    }
};

// A call's frames of up to four notes, at four lanes to a vector or eight.
struct SawSteps {
    template <int W>
    [[gnu::always_inline]] static inline void run(const BoundSawNote* const* notes, SawCursor* const* cursor,
                                                  const uint64_t* steps, size_t used, float* const* rows) {
        using L = NoteLanes<W>;
        bool small = true;
        for (size_t j = 0; j < used; ++j) {
            const std::array<float, 5> l = left_weights(*notes[j]);
            for (size_t k = 0; k < 5; ++k)
                small = small && std::fabs(notes[j]->inc[k]) < 0x1p100f && std::fabs(cursor[j]->phase[k]) < 0x1p100f &&
                        std::fabs(l[k]) < 0x1p100f;
        }
        Prepared pre;
        simd::out_of_line<W, Prepare>(notes, cursor, steps, used, rows, &pre);
        L v{};
        for (size_t j = 0; j < used; ++j) {
            const BoundSawNote& note = *notes[j];
            const SawCursor& c = *cursor[j];
            const std::array<float, 5> l = left_weights(note);
            for (size_t i = L::PER * j; i < L::PER * (j + 1); ++i) {
                for (size_t k = 0; k < 5; ++k) {
                    v.inc[k][i] = note.inc[k];
                    v.upper[k][i] = 1.0f - note.inc[k];
                    v.phase[k][i] = c.phase[k];
                }
                v.flat[i] = pre.flat_amp[j];
            }
            for (size_t side = 0; side < 2; ++side) {
                const size_t i = L::lane(j, side), g = L::vector(side);
                for (size_t k = 0; k < 5; ++k) {
                    v.weight[g][k][i] = side == 0 ? l[k] : l[4 - k];
                    v.twice[g][k][i] = 2.0f * v.weight[g][k][i];
                }
                v.low[g][i] = side == 0 ? c.low_l : c.low_r;
                v.band[g][i] = side == 0 ? c.band_l : c.band_r;
            }
        }
        // Phases or increments below zero (never met) take the exact tests
        // on every frame.
        simd::Ints<W> below = {};
        for (size_t k = 0; k < 5; ++k) below |= (v.phase[k] < 0.0f) | (v.inc[k] < 0.0f);
        const bool exact = simd::any(below);
        uint64_t m = 0;
        for (size_t e = 0; e < pre.segments; ++e) {
            const uint64_t end = pre.ends[e];
            const auto frames = [&]<bool Flat, bool OneRow>() __attribute__((always_inline)) {
                if (small)
                    simd::out_of_line<W, Frames<Flat, OneRow, true>>(&v, &pre, m, end, exact);
                else
                    simd::out_of_line<W, Frames<Flat, OneRow, false>>(&v, &pre, m, end, exact);
            };
            const bool one_row = pre.one_row != nullptr;
            if (pre.flat && one_row)
                frames.template operator()<true, true>();
            else if (pre.flat)
                frames.template operator()<true, false>();
            else if (one_row)
                frames.template operator()<false, true>();
            else
                frames.template operator()<false, false>();
            m = end;
            for (size_t j = 0; j < used; ++j) {
                if (steps[j] != end) continue;
                SawCursor& c = *cursor[j];
                c.done += end;
                for (size_t k = 0; k < 5; ++k) c.phase[k] = v.phase[k][L::PER * j];
                c.low_l = v.low[L::vector(0)][L::lane(j, 0)];
                c.low_r = v.low[L::vector(1)][L::lane(j, 1)];
                c.band_l = v.band[L::vector(0)][L::lane(j, 0)];
                c.band_r = v.band[L::vector(1)][L::lane(j, 1)];
            }
        }
    }
};

}  // namespace

void saw_steps(const BoundSawNote* const* notes, SawCursor* const* cursor, const uint64_t* steps, size_t used,
               float* const* rows) {
    simd::at_widest_to_8<SawSteps>(notes, cursor, steps, used, rows);
}

namespace testing {
void saw_steps_baseline(const BoundSawNote* const* notes, SawCursor* const* cursor, const uint64_t* steps, size_t used,
                        float* const* rows) {
    simd::run_4<SawSteps>(notes, cursor, steps, used, rows);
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
