#include "stem_filter.hpp"

#include <cmath>

namespace korva {

namespace {

constexpr float TWO_PI = 6.2831855f;

float one_pole_coefficient(float cutoff_hz, float sample_rate) {
    return 1.0f - expf(-TWO_PI * cutoff_hz / sample_rate);
}

using Lane = StemFilter::Lane;

// One pass over the frames with the stages chosen at compile time, so the
// inner loop carries no tests. Left and right run side by side with their own
// state; each lane's arithmetic is the same as if it ran alone.
template <bool HighPass, bool LowPass>
void run_stages(float* buffer, uint64_t frames, float a_hp, float a_lp, Lane& left, Lane& right) {
    Lane l = left, r = right;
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
    left = l;
    right = r;
}

}  // namespace

StemFilter::StemFilter(float sample_rate, float highpass_hz, float lowpass_hz)
    : high_(highpass_hz > 0.0f),
      low_(lowpass_hz < 0.45f * sample_rate),
      a_hp_(high_ || low_ ? one_pole_coefficient(highpass_hz, sample_rate) : 0.0f),
      a_lp_(high_ || low_ ? one_pole_coefficient(lowpass_hz, sample_rate) : 0.0f) {}

void StemFilter::run(float* buffer, uint64_t length) {
    const uint64_t frames = length / 2;  // an odd last sample stays as it is
    if (high_ && low_) {
        run_stages<true, true>(buffer, frames, a_hp_, a_lp_, left_, right_);
    } else if (high_) {
        run_stages<true, false>(buffer, frames, a_hp_, a_lp_, left_, right_);
    } else if (low_) {
        run_stages<false, true>(buffer, frames, a_hp_, a_lp_, left_, right_);
    }
}

void stem_filter(float* buffer, uint64_t length, float sample_rate, float highpass_hz, float lowpass_hz) {
    StemFilter(sample_rate, highpass_hz, lowpass_hz).run(buffer, length);
}

}  // namespace korva
