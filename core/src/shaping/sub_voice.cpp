#include "sub_voice.hpp"

#include <algorithm>
#include <cmath>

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

    const float release_frames = RELEASE_S * sr;
    const float compensation = std::min(drive, DRIVE_CEILING);
    float* out = ctx.stems[BASS].data() + 2 * start;
    float phase = 0.0f;
    for (uint64_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / sr;
        phase += (expf(t / -SWEEP_TAU) * SWEEP_DEPTH + 1.0f) * f0 / sr;
        phase -= floorf(phase);
        const float a = std::min(t / ATTACK_S, 1.0f);
        const float r = std::min(static_cast<float>(n - i) / release_frames, 1.0f);
        const float d = expf(-2.0f * t / seconds);
        const float env = a * (r * d);
        const float y = tanhf(sinf(TWO_PI * phase) * env * drive) / compensation * level;
        out[2 * i] += y;
        out[2 * i + 1] += y;
    }
}

}  // namespace korva
