#include "sub_voice.hpp"

#include <algorithm>
#include <cmath>

#include "../math/cr_math.hpp"
#include "../numeric.hpp"
#include "../place.hpp"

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
    flush_placements(ctx);  // placements asked for earlier add first
    const float sr = ctx.sample_rate;
    const float f0 = note_hz(note);
    const uint64_t n = sat_u64(seconds * sr);
    if (n == 0 || start >= ctx.frames) return;
    // Cut at the loop end, never wrapped.
    const uint64_t count = std::min(n, ctx.frames - start);
    note_sound(ctx, Instrument::sub, BASS, start, n, note, level, 0.0f);

    const float release_frames = RELEASE_S * sr;
    const float compensation = std::min(drive, DRIVE_CEILING);
    float* out = ctx.stems[BASS].data() + 2 * start;
    float phase = 0.0f;
    // In blocks: the exponentials, the sine and the clip each go through the
    // vector forms; only the phase runs sample by sample.
    constexpr uint64_t BLOCK = 256;
    float sweep[BLOCK], decay[BLOCK], wave[BLOCK];
    for (uint64_t from = 0; from < count; from += BLOCK) {
        const size_t m = static_cast<size_t>(std::min(count - from, BLOCK));
        for (size_t j = 0; j < m; ++j) {
            const float t = static_cast<float>(from + j) / sr;
            sweep[j] = t / -SWEEP_TAU;
            decay[j] = -2.0f * t / seconds;
        }
        math::exp(sweep, sweep, m);
        math::exp(decay, decay, m);
        for (size_t j = 0; j < m; ++j) {
            phase += (sweep[j] * SWEEP_DEPTH + 1.0f) * f0 / sr;
            phase -= floorf(phase);
            wave[j] = TWO_PI * phase;
        }
        math::sin(wave, wave, m);
        for (size_t j = 0; j < m; ++j) {
            const uint64_t i = from + j;
            const float t = static_cast<float>(i) / sr;
            const float a = std::min(t / ATTACK_S, 1.0f);
            const float r = std::min(static_cast<float>(n - i) / release_frames, 1.0f);
            const float env = a * (r * decay[j]);
            wave[j] = wave[j] * env * drive;
        }
        math::tanh(wave, wave, m);
        for (size_t j = 0; j < m; ++j) {
            const float y = wave[j] / compensation * level;
            out[2 * (from + j)] += y;
            out[2 * (from + j) + 1] += y;
        }
    }
}

}  // namespace korva
