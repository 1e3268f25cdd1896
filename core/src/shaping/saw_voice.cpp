#include "saw_voice.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "../lanes.hpp"
#include "../math/cr_math.hpp"
#include "../numeric.hpp"
#include "../sound_queue.hpp"

namespace korva {

namespace {

// -11, -5, 0, +6 and +12 cents.
constexpr std::array<float, 5> DETUNE = {0.9936663f, 0.997116f, 1.0f, 1.0034717f, 1.0069555f};
constexpr float PI = 3.14159265358979f;

// A naive saw with the polynomial step correction around its wrap.
inline float blep_saw(float phase, float inc) {
    float s = 2.0f * phase - 1.0f;
    if (phase < inc) {
        const float x = phase / inc;
        s -= 2.0f * x - x * x - 1.0f;
    } else if (phase > 1.0f - inc) {
        const float x = (phase - 1.0f) / inc;
        s -= x * x + 2.0f * x + 1.0f;
    }
    return s;
}

}  // namespace

void saw_voice(RenderContext& ctx, uint64_t stem, float note, uint64_t start, const SawShape& shape) {
    // The start phases are drawn first and always, so an empty note still
    // moves the stream on by five.
    std::array<float, 5> phase;
    for (float& p : phase) p = ctx.random.next_unit();

    if (stem >= ctx.stems.size()) std::abort();
    const float sr = ctx.sample_rate;
    const uint64_t n = sat_u64(shape.seconds * sr);
    if (n == 0) return;

    const float f0 = note_hz(note);
    std::array<float, 5> inc;
    for (size_t k = 0; k < 5; ++k) inc[k] = f0 * DETUNE[k] / sr;

    // Frames before the loop end; a note is cut there, never wrapped.
    const uint64_t count = start >= ctx.frames ? 0 : std::min(n, ctx.frames - start);
    if (count == 0) return;  // the buffer pointers would point past the stem
    note_sound(ctx, Instrument::saw, stem, start, n, note, shape.level, 0.0f);
    add_sound(ctx, SawNote{.out = ctx.stems[stem].data() + 2 * start,
                           .bus = ctx.send.data() + 2 * start,
                           .start = start,
                           .count = count,
                           .n = n,
                           .phase = phase,
                           .inc = inc,
                           .level = shape.level,
                           .cutoff = shape.cutoff,
                           .sweep = shape.sweep,
                           .width = shape.width,
                           .send = shape.send,
                           .sample_rate = sr});
}

namespace {

// The filter coefficient of frames [first, first + count) of a note.
void coefficients(const SawNote& note, uint64_t first, uint64_t count, float* g) {
    const float sr = note.sample_rate;
    const float ceiling = 0.2f * sr;
    frame_numbers(first, count, g);
    uint64_t m = 0;
    for (; m + 4 <= count; m += 4) {
        Lanes x;
        std::memcpy(&x, g + m, sizeof x);
        x = x / sr / -0.18f;
        std::memcpy(g + m, &x, sizeof x);
    }
    for (; m < count; ++m) g[m] = g[m] / sr / -0.18f;
    math::exp(g, g, count);
    for (m = 0; m < count; ++m) {
        const float fc = std::min((g[m] * note.sweep + 1.0f) * note.cutoff, ceiling);
        g[m] = PI * fc / sr;
    }
    math::sin(g, g, count);
    for (m = 0; m < count; ++m) g[m] = 2.0f * g[m];
}

}  // namespace

void saw_steps(const SawNote* const* notes, SawCursor* const* cursor, const uint64_t* steps, size_t used,
               float* const* rows) {
    // One note per vector lane: each note's filter is a chain of dependent
    // steps, and four side by side keep the processor busy. Every lane's
    // arithmetic is the same as if it ran alone; unused lanes compute on
    // zeros and are never read. The coefficients are worked out first,
    // through the vector exp and sin, once for lanes that share them.
    constexpr size_t W = 4;
    uint64_t longest = 0;
    std::array<float, W * SAW_STEPS_MAX> g_rows{};
    std::array<const float*, W> g{};
    // The right channel's weights are the left's in reverse order, so one
    // set serves both and fewer vectors are live in the loop.
    Lanes inc[5] = {}, upper[5] = {}, weight[5] = {}, phase[5] = {};
    Lanes level = {}, release = {}, sr = {}, low_l = {}, band_l = {}, low_r = {}, band_r = {};
    Ints k = {}, n = {};
    for (size_t j = 0; j < W; ++j) {
        g[j] = g_rows.data() + j * SAW_STEPS_MAX;
        if (j >= used) continue;
        const SawNote& note = *notes[j];
        const SawCursor& c = *cursor[j];
        longest = std::max(longest, steps[j]);
        const float width = note.width, half = width / 2.0f;
        const float l[5] = {1.0f + width, 1.0f + half, 1.0f, 1.0f - half, 1.0f - width};
        for (size_t v = 0; v < 5; ++v) {
            inc[v][j] = note.inc[v];
            upper[v][j] = 1.0f - note.inc[v];
            weight[v][j] = l[v];
            phase[v][j] = c.phase[v];
        }
        level[j] = note.level;
        release[j] = 0.03f * note.sample_rate;
        sr[j] = note.sample_rate;
        low_l[j] = c.low_l;
        band_l[j] = c.band_l;
        low_r[j] = c.low_r;
        band_r[j] = c.band_r;
        // Frame numbers within a note fit an int: a loop has far fewer frames.
        k[j] = static_cast<int>(c.done);
        n[j] = static_cast<int>(note.n);
        bool shared = false;
        for (size_t e = 0; e < j && !shared; ++e) {
            const SawNote& other = *notes[e];
            if (other.sample_rate == note.sample_rate && other.cutoff == note.cutoff && other.sweep == note.sweep &&
                cursor[e]->done == c.done && steps[e] >= steps[j]) {
                g[j] = g[e];
                shared = true;
            }
        }
        if (!shared) coefficients(note, c.done, steps[j], g_rows.data() + j * SAW_STEPS_MAX);
    }

    auto save = [&](size_t j, uint64_t m) {
        SawCursor& c = *cursor[j];
        c.done += m;
        for (size_t v = 0; v < 5; ++v) c.phase[v] = phase[v][j];
        c.low_l = low_l[j];
        c.band_l = band_l[j];
        c.low_r = low_r[j];
        c.band_r = band_r[j];
    };
    for (uint64_t m = 0; m < longest; ++m) {
        for (size_t j = 0; j < used; ++j)
            if (steps[j] == m) save(j, m);
        Lanes s[5];
        for (size_t v = 0; v < 5; ++v) {
            // The saw with the polynomial step correction around its wrap.
            // Few frames are near a wrap, so the corrections are worked out
            // only when a lane needs one.
            Lanes p = phase[v] + inc[v];
            p = p >= 1.0f ? p - 1.0f : p;
            phase[v] = p;
            const Lanes s0 = 2.0f * p - 1.0f;
            const Ints after = p < inc[v];
            const Ints before = p > upper[v];
            if (__builtin_expect(!any(after | before), 1)) {
                s[v] = s0;
                continue;
            }
            const Lanes xa = p / inc[v];
            const Lanes xb = (p - 1.0f) / inc[v];
            const Lanes after_wrap = s0 - (2.0f * xa - xa * xa - 1.0f);
            const Lanes before_wrap = s0 - (xb * xb + 2.0f * xb + 1.0f);
            s[v] = after ? after_wrap : (before ? before_wrap : s0);
        }
        const Lanes gm = {g[0][m], g[1][m], g[2][m], g[3][m]};
        // The outputs read the band state of the previous sample: this
        // sample's oscillators reach the output one sample later.
        low_l = low_l + gm * band_l;
        low_r = low_r + gm * band_r;
        const Lanes kf = __builtin_convertvector(k, Lanes);
        const Lanes left = __builtin_convertvector(n - k, Lanes);
        const Lanes t = kf / sr;
        const Lanes amp = min_one(left / release) * min_one(t / 0.004f) * level * 0.2f;
        const Lanes yl = amp * low_l;
        const Lanes yr = amp * low_r;
        for (size_t j = 0; j < used; ++j) {
            rows[j][2 * m] = yl[j];
            rows[j][2 * m + 1] = yr[j];
        }
        Lanes mix_l = s[0] * weight[0], mix_r = s[0] * weight[4];
        for (size_t v = 1; v < 5; ++v) {
            mix_l = mix_l + s[v] * weight[v];
            mix_r = mix_r + s[v] * weight[4 - v];
        }
        band_l = band_l + gm * (mix_l - low_l - 0.9f * band_l);
        band_r = band_r + gm * (mix_r - low_r - 0.9f * band_r);
        k = k + 1;
    }
    for (size_t j = 0; j < used; ++j)
        if (steps[j] == longest) save(j, longest);
}

void add_saw_frames(const SawNote& note, const float* y, uint64_t first, uint64_t count) {
    float* out = note.out + 2 * first;
    float* bus = note.bus + 2 * first;
    for (uint64_t m = 0; m < 2 * count; ++m) out[m] += y[m];
    if (note.send != 0.0f)
        for (uint64_t m = 0; m < 2 * count; ++m) bus[m] += y[m] * note.send;
}

}  // namespace korva
