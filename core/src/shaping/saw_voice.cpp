#include "saw_voice.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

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

void add_saw(const SawNote& note, uint64_t from, uint64_t to) {
    // Frames [first, last) of the note are added. The oscillators and the
    // filter are chains through every frame, so they run from the note's
    // start; only the frames before `first` are not added.
    const uint64_t first = from > note.start ? from - note.start : 0;
    const uint64_t last = std::min(note.count, to - note.start);
    const float sr = note.sample_rate, level = note.level, cutoff = note.cutoff, sweep = note.sweep;
    const float width = note.width, send = note.send;
    const uint64_t n = note.n;
    std::array<float, 5> phase = note.phase;
    const std::array<float, 5>& inc = note.inc;

    const float half = width / 2.0f;
    const std::array<float, 5> wl = {1.0f + width, 1.0f + half, 1.0f, 1.0f - half, 1.0f - width};
    const std::array<float, 5> wr = {1.0f - width, 1.0f - half, 1.0f, 1.0f + half, 1.0f + width};

    const float ceiling = 0.2f * sr;
    const float release = 0.03f * sr;
    float low_l = 0.0f, band_l = 0.0f, low_r = 0.0f, band_r = 0.0f;
    float* out = note.out;
    float* bus = note.bus;

    // The filter coefficients of a block are computed first, through the
    // vector exp and sin, so that they do not interrupt the oscillator and
    // filter loop.
    constexpr uint64_t BLOCK = 256;
    std::array<float, BLOCK> coefficient;
    for (uint64_t from_k = 0; from_k < last; from_k += BLOCK) {
        const uint64_t to_k = std::min(last, from_k + BLOCK);
        const size_t m = static_cast<size_t>(to_k - from_k);
        for (uint64_t i = from_k; i < to_k; ++i) coefficient[i - from_k] = static_cast<float>(i) / sr / -0.18f;
        math::exp(coefficient.data(), coefficient.data(), m);
        for (size_t j = 0; j < m; ++j) {
            const float fc = std::min((coefficient[j] * sweep + 1.0f) * cutoff, ceiling);
            coefficient[j] = PI * fc / sr;
        }
        math::sin(coefficient.data(), coefficient.data(), m);
        for (size_t j = 0; j < m; ++j) coefficient[j] = 2.0f * coefficient[j];

        for (uint64_t i = from_k; i < to_k; ++i) {
            std::array<float, 5> s;
            for (size_t k = 0; k < 5; ++k) {
                phase[k] += inc[k];
                if (phase[k] >= 1.0f) phase[k] -= 1.0f;
                s[k] = blep_saw(phase[k], inc[k]);
            }

            const float g = coefficient[i - from_k];
            // The outputs read the band state of the previous sample: this
            // sample's oscillators reach the output one sample later.
            low_l += g * band_l;
            low_r += g * band_r;
            if (i >= first) {
                const float t = static_cast<float>(i) / sr;
                const float amp =
                    std::min(static_cast<float>(n - i) / release, 1.0f) * std::min(t / 0.004f, 1.0f) * level * 0.2f;
                const float yl = amp * low_l;
                const float yr = amp * low_r;
                out[2 * i] += yl;
                out[2 * i + 1] += yr;
                if (send != 0.0f) {
                    bus[2 * i] += yl * send;
                    bus[2 * i + 1] += yr * send;
                }
            }

            float mix_l = s[0] * wl[0], mix_r = s[0] * wr[0];
            for (size_t k = 1; k < 5; ++k) {
                mix_l += s[k] * wl[k];
                mix_r += s[k] * wr[k];
            }
            band_l += g * (mix_l - low_l - 0.9f * band_l);
            band_r += g * (mix_r - low_r - 0.9f * band_r);
        }
    }
}

}  // namespace korva
