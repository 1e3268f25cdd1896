#include "stem_filter.hpp"

#include "../math/cr_math.hpp"

namespace korva {

namespace {

constexpr float TWO_PI = 6.2831855f;

float one_pole_coefficient(float cutoff_hz, float sample_rate) {
    return 1.0f - math::exp(-TWO_PI * cutoff_hz / sample_rate);
}

// Per-channel filter state; everything starts at rest, so the loop's start
// is filtered as if silence came before it.
struct Lane {
    float s1 = 0.0f, s2 = 0.0f, y = 0.0f;
};

// One pass over the frames with the stages chosen at compile time, so the
// inner loop carries no tests. Left and right run side by side with their own
// state; each lane's arithmetic is the same as if it ran alone.
template <bool HighPass, bool LowPass>
void run(float* buffer, uint64_t frames, float a_hp, float a_lp) {
    Lane l, r;
    auto step = [a_hp, a_lp](Lane& s, float x) {
        if constexpr (HighPass) {
            s.s1 = s.s1 + (x - s.s1) * a_hp;
            s.s2 = s.s2 + ((x - s.s1) - s.s2) * a_hp;
            x = x - (s.s1 + s.s2);
        }
        if constexpr (LowPass) {
            s.y = s.y + (x - s.y) * a_lp;
            x = s.y;
        }
        return x;
    };
    for (uint64_t k = 0; k < frames; ++k) {
        float* frame = buffer + 2 * k;
        frame[0] = step(l, frame[0]);
        frame[1] = step(r, frame[1]);
    }
}

}  // namespace

void stem_filter(float* buffer, uint64_t length, float sample_rate, float highpass_hz, float lowpass_hz) {
    const bool high = highpass_hz > 0.0f;
    const bool low = lowpass_hz < 0.45f * sample_rate;
    if (!high && !low) return;
    const float a_hp = one_pole_coefficient(highpass_hz, sample_rate);
    const float a_lp = one_pole_coefficient(lowpass_hz, sample_rate);
    const uint64_t frames = length / 2;  // an odd last sample stays as it is
    if (high && low) {
        run<true, true>(buffer, frames, a_hp, a_lp);
    } else if (high) {
        run<true, false>(buffer, frames, a_hp, a_lp);
    } else {
        run<false, true>(buffer, frames, a_hp, a_lp);
    }
}

}  // namespace korva
