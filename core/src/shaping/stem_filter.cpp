#include "stem_filter.hpp"

#include <xmmintrin.h>
#include <cstring>

#include "../math/cr_math.hpp"

namespace korva {

namespace {

constexpr float TWO_PI = 6.2831855f;

float one_pole_coefficient(float cutoff_hz, float sample_rate) {
    return 1.0f - math::exp(-TWO_PI * cutoff_hz / sample_rate);
}

using Lane = StemFilter::Lane;

// Left and right side by side as the two lanes of one vector, each with its
// own state; each lane's arithmetic is the same as if it ran alone.
typedef float Pair __attribute__((vector_size(8)));

// One frame through the stages chosen at compile time, so that the inner
// loops carry no tests; V holds one channel per lane.
template <bool HighPass, bool LowPass, typename V, typename A>
[[gnu::always_inline]] inline V stages(V x, V& s1, V& s2, V& y, A a_hp, A a_lp) {
    if constexpr (HighPass) {
        s1 = s1 + (x - s1) * a_hp;
        s2 = s2 + ((x - s1) - s2) * a_hp;
        x = x - (s1 + s2);
    }
    if constexpr (LowPass) {
        y = y + (x - y) * a_lp;
        x = y;
    }
    return x;
}

template <bool HighPass, bool LowPass>
void run_stages(float* buffer, uint64_t frames, float a_hp, float a_lp, Lane& left, Lane& right) {
    Pair s1 = {left.s1, right.s1}, s2 = {left.s2, right.s2}, y = {left.y, right.y};
    for (uint64_t k = 0; k < frames; ++k) {
        float* frame = buffer + 2 * k;
        Pair x;
        std::memcpy(&x, frame, sizeof x);
        x = stages<HighPass, LowPass>(x, s1, s2, y, a_hp, a_lp);
        std::memcpy(frame, &x, sizeof x);
    }
    left = {s1[0], s2[0], y[0]};
    right = {s1[1], s2[1], y[1]};
}

// Two stems side by side: their four channels as the lanes of one vector.
typedef float Quad __attribute__((vector_size(16)));

template <bool HighPass, bool LowPass>
void run_stages(float* a, float* b, uint64_t frames, Quad a_hp, Quad a_lp) {
    Quad s1 = {}, s2 = {}, y = {};
    for (uint64_t k = 0; k < frames; ++k) {
        // One stem's frame in each half, loaded and stored as a whole in
        // registers (not put together in memory, which would stall).
        const __m128 both = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(a + 2 * k)),
                                         reinterpret_cast<const __m64*>(b + 2 * k));
        Quad x;
        std::memcpy(&x, &both, sizeof x);
        x = stages<HighPass, LowPass>(x, s1, s2, y, a_hp, a_lp);
        __m128 y_out;
        std::memcpy(&y_out, &x, sizeof x);
        _mm_storel_pi(reinterpret_cast<__m64*>(a + 2 * k), y_out);
        _mm_storeh_pi(reinterpret_cast<__m64*>(b + 2 * k), y_out);
    }
}

}  // namespace

void stem_filter_pair(float* a, float* b, uint64_t length, float sample_rate, const StemBand& band_a,
                      const StemBand& band_b) {
    const StemFilter fa(sample_rate, band_a.highpass_hz, band_a.lowpass_hz);
    const StemFilter fb(sample_rate, band_b.highpass_hz, band_b.lowpass_hz);
    if (fa.high_ != fb.high_ || fa.low_ != fb.low_) {
        stem_filter(a, length, sample_rate, band_a.highpass_hz, band_a.lowpass_hz);
        stem_filter(b, length, sample_rate, band_b.highpass_hz, band_b.lowpass_hz);
        return;
    }
    const uint64_t frames = length / 2;  // an odd last sample stays as it is
    const Quad hp = {fa.a_hp_, fa.a_hp_, fb.a_hp_, fb.a_hp_}, lp = {fa.a_lp_, fa.a_lp_, fb.a_lp_, fb.a_lp_};
    if (fa.high_ && fa.low_) {
        run_stages<true, true>(a, b, frames, hp, lp);
    } else if (fa.high_) {
        run_stages<true, false>(a, b, frames, hp, lp);
    } else if (fa.low_) {
        run_stages<false, true>(a, b, frames, hp, lp);
    }
}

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
