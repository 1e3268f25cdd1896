#include "stem_filter.hpp"

#include <cmath>
#include <cstring>

namespace korva {

namespace {

constexpr float TWO_PI = 6.2831855f;

float one_pole_coefficient(float cutoff_hz, float sample_rate) {
    return 1.0f - expf(-TWO_PI * cutoff_hz / sample_rate);
}

using Lane = StemFilter::Lane;

// Left and right side by side as the two lanes of one vector, each with its
// own state; each lane's arithmetic is the same as if it ran alone.
typedef float Pair __attribute__((vector_size(8)));

// One pass over the frames with the stages chosen at compile time, so the
// inner loop carries no tests.
template <bool HighPass, bool LowPass>
void run_stages(float* buffer, uint64_t frames, float a_hp, float a_lp, Lane& left, Lane& right) {
    Pair s1 = {left.s1, right.s1}, s2 = {left.s2, right.s2}, y = {left.y, right.y};
    for (uint64_t k = 0; k < frames; ++k) {
        float* frame = buffer + 2 * k;
        Pair x;
        std::memcpy(&x, frame, sizeof x);
        if constexpr (HighPass) {
            s1 = s1 + (x - s1) * a_hp;
            s2 = s2 + ((x - s1) - s2) * a_hp;
            x = x - (s1 + s2);
        }
        if constexpr (LowPass) {
            y = y + (x - y) * a_lp;
            x = y;
        }
        std::memcpy(frame, &x, sizeof x);
    }
    left = {s1[0], s2[0], y[0]};
    right = {s1[1], s2[1], y[1]};
}

typedef float Quad __attribute__((vector_size(16)));

// Two buffers' left and right lanes as one vector, two such vectors per frame.
template <bool HighPass, bool LowPass>
void run_stages_four(const std::array<float*, 4>& buffers, uint64_t frames, Quad a_hp0, Quad a_lp0, Quad a_hp1,
                     Quad a_lp1, std::array<Lane*, 8> lanes) {
    Quad s1[2], s2[2], y[2];
    for (size_t v = 0; v < 2; ++v)
        for (size_t j = 0; j < 4; ++j) {
            const Lane& l = *lanes[4 * v + j];
            s1[v][j] = l.s1;
            s2[v][j] = l.s2;
            y[v][j] = l.y;
        }
    const Quad a_hp[2] = {a_hp0, a_hp1}, a_lp[2] = {a_lp0, a_lp1};
    for (uint64_t k = 0; k < frames; ++k) {
        for (size_t v = 0; v < 2; ++v) {
            float* f0 = buffers[2 * v] + 2 * k;
            float* f1 = buffers[2 * v + 1] + 2 * k;
            Quad x;
            std::memcpy(&x, f0, 8);
            std::memcpy(reinterpret_cast<char*>(&x) + 8, f1, 8);
            if constexpr (HighPass) {
                s1[v] = s1[v] + (x - s1[v]) * a_hp[v];
                s2[v] = s2[v] + ((x - s1[v]) - s2[v]) * a_hp[v];
                x = x - (s1[v] + s2[v]);
            }
            if constexpr (LowPass) {
                y[v] = y[v] + (x - y[v]) * a_lp[v];
                x = y[v];
            }
            std::memcpy(f0, &x, 8);
            std::memcpy(f1, reinterpret_cast<const char*>(&x) + 8, 8);
        }
    }
    for (size_t v = 0; v < 2; ++v)
        for (size_t j = 0; j < 4; ++j) *lanes[4 * v + j] = {s1[v][j], s2[v][j], y[v][j]};
}

}  // namespace

void StemFilter::run_four(const std::array<StemFilter*, 4>& f, const std::array<float*, 4>& buffers, uint64_t length) {
    bool same = true;
    for (const StemFilter* g : f) same = same && g->high_ == f[0]->high_ && g->low_ == f[0]->low_;
    if (!same || !(f[0]->high_ || f[0]->low_)) {
        for (size_t s = 0; s < 4; ++s) f[s]->run(buffers[s], length);
        return;
    }
    const Quad a_hp0 = {f[0]->a_hp_, f[0]->a_hp_, f[1]->a_hp_, f[1]->a_hp_};
    const Quad a_lp0 = {f[0]->a_lp_, f[0]->a_lp_, f[1]->a_lp_, f[1]->a_lp_};
    const Quad a_hp1 = {f[2]->a_hp_, f[2]->a_hp_, f[3]->a_hp_, f[3]->a_hp_};
    const Quad a_lp1 = {f[2]->a_lp_, f[2]->a_lp_, f[3]->a_lp_, f[3]->a_lp_};
    const std::array<Lane*, 8> lanes = {&f[0]->left_, &f[0]->right_, &f[1]->left_, &f[1]->right_,
                                        &f[2]->left_, &f[2]->right_, &f[3]->left_, &f[3]->right_};
    const uint64_t frames = length / 2;  // an odd last sample stays as it is
    if (f[0]->high_ && f[0]->low_)
        run_stages_four<true, true>(buffers, frames, a_hp0, a_lp0, a_hp1, a_lp1, lanes);
    else if (f[0]->high_)
        run_stages_four<true, false>(buffers, frames, a_hp0, a_lp0, a_hp1, a_lp1, lanes);
    else
        run_stages_four<false, true>(buffers, frames, a_hp0, a_lp0, a_hp1, a_lp1, lanes);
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
