#include "sub_voice.hpp"

#include <algorithm>
#include <cmath>

#include "../math/cr_math.hpp"
#include "../numeric.hpp"
#include "../sound_queue.hpp"

namespace korva {

namespace {
constexpr float SWEEP_DEPTH = 2.2f;   // starts at 3.2 x f0
constexpr float SWEEP_TAU = 0.018f;   // seconds
constexpr float ATTACK_S = 0.002f;
constexpr float RELEASE_S = 0.03f;
constexpr float DRIVE_CEILING = 1.6f;  // heavier drive is not compensated further
constexpr float TWO_PI = 6.2831855f;
}  // namespace

void sub_voice(RenderContext& ctx, float note, uint64_t start, float seconds, float level, float drive) {
    const float sr = ctx.sample_rate;
    const float f0 = note_hz(note);
    const uint64_t n = sat_u64(seconds * sr);
    if (n == 0 || start >= ctx.frames) return;
    // Cut at the loop end, never wrapped.
    const uint64_t count = std::min(n, ctx.frames - start);
    note_sound(ctx, Instrument::sub, BASS, start, n, note, level, 0.0f);
    add_sound(ctx, SubNote{.out = ctx.stems[BASS].data() + 2 * start,
                           .start = start,
                           .count = count,
                           .n = n,
                           .f0 = f0,
                           .seconds = seconds,
                           .level = level,
                           .drive = drive,
                           .sample_rate = sr});
}

void add_sub(const SubNote& note, uint64_t from, uint64_t to) {
    // Frames [first, last) of the note are added; the phase is a running sum
    // from the note's start, so the blocks before `first` only move it on.
    const uint64_t first = from > note.start ? from - note.start : 0;
    const uint64_t last = std::min(note.count, to - note.start);
    const float sr = note.sample_rate, f0 = note.f0, seconds = note.seconds, level = note.level;
    const float drive = note.drive;
    const uint64_t n = note.n;
    const float release_frames = RELEASE_S * sr;
    const float compensation = std::min(drive, DRIVE_CEILING);
    float* out = note.out;
    float phase = 0.0f;
    // In blocks: the exponentials, the sine and the clip each go through the
    // vector forms; only the phase runs sample by sample.
    constexpr uint64_t BLOCK = 256;
    float sweep[BLOCK], decay[BLOCK], wave[BLOCK];
    for (uint64_t from_k = 0; from_k < last; from_k += BLOCK) {
        const size_t m = static_cast<size_t>(std::min(last - from_k, BLOCK));
        const bool heard = from_k + m > first;
        for (size_t j = 0; j < m; ++j) sweep[j] = static_cast<float>(from_k + j) / sr / -SWEEP_TAU;
        math::exp(sweep, sweep, m);
        for (size_t j = 0; j < m; ++j) {
            phase += (sweep[j] * SWEEP_DEPTH + 1.0f) * f0 / sr;
            phase -= floorf(phase);
            wave[j] = TWO_PI * phase;
        }
        if (!heard) continue;
        for (size_t j = 0; j < m; ++j) decay[j] = -2.0f * (static_cast<float>(from_k + j) / sr) / seconds;
        math::exp(decay, decay, m);
        math::sin(wave, wave, m);
        for (size_t j = 0; j < m; ++j) {
            const uint64_t i = from_k + j;
            const float t = static_cast<float>(i) / sr;
            const float a = std::min(t / ATTACK_S, 1.0f);
            const float r = std::min(static_cast<float>(n - i) / release_frames, 1.0f);
            const float env = a * (r * decay[j]);
            wave[j] = wave[j] * env * drive;
        }
        math::tanh(wave, wave, m);
        for (size_t j = static_cast<size_t>(first > from_k ? first - from_k : 0); j < m; ++j) {
            const float y = wave[j] / compensation * level;
            out[2 * (from_k + j)] += y;
            out[2 * (from_k + j) + 1] += y;
        }
    }
}

}  // namespace korva
