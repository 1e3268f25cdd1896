#pragma once
// In-place band limit of an interleaved stereo buffer: a two-stage high-pass
// and a one-pole low-pass, each only when its cutoff asks for it.
#include <array>
#include <cstdint>

namespace korva {

void stem_filter(float* buffer, uint64_t length, float sample_rate, float highpass_hz, float lowpass_hz);

struct StemBand {
    float highpass_hz, lowpass_hz;
};
// The same filter over two stems of the same length at once, the two side by
// side (each channel's arithmetic is the same as if it ran alone, whichever
// stages either has): the filter's steps are a chain through every frame,
// and two chains at once keep the processor busier.
void stem_filter_pair(float* a, float* b, uint64_t length, float sample_rate, const StemBand& band_a,
                      const StemBand& band_b);

// Four stems of the same length at once: where the processor has AVX2 their
// eight channels are the lanes of one vector, in the time of one pair; else
// two pairs.
void stem_filter_four(const std::array<float*, 4>& stems, uint64_t length, float sample_rate,
                      const std::array<StemBand, 4>& bands);

// The same filter over a buffer that arrives in pieces: each call carries on
// from the state the previous one left, so the pieces in order give the same
// samples as one call over the whole. Lengths of the pieces must be even.
class StemFilter {
public:
    StemFilter(float sample_rate, float highpass_hz, float lowpass_hz);
    void run(float* buffer, uint64_t length);

    // Per-channel filter state; everything starts at rest, so the start is
    // filtered as if silence came before it.
    struct Lane {
        float s1 = 0.0f, s2 = 0.0f, y = 0.0f;
    };

    // For a loop that runs the filter's frames among work of its own (with
    // stages<> of filter_stages.hpp), then hands the state back.
    bool high() const { return high_; }
    bool low() const { return low_; }
    float a_hp() const { return a_hp_; }
    float a_lp() const { return a_lp_; }
    Lane& left() { return left_; }
    Lane& right() { return right_; }

private:
    bool high_, low_;
    float a_hp_, a_lp_;
    Lane left_, right_;
};

// The four-stem filter over stems that are ready in order of time: each call
// filters the frames before `to`, going on from where the last call stopped,
// with the same samples as one call over all of them. `widest` false runs
// the four as two pairs whatever the processor.
class FourStemFilter {
public:
    FourStemFilter(const std::array<float*, 4>& stems, float sample_rate, const std::array<StemBand, 4>& bands,
                   bool widest = true);
    void run(uint64_t to);

    // One stem's stages; a stage it skips has coefficient 0.
    struct Band {
        bool high, low;
        float a_hp, a_lp;
    };

private:
    std::array<float*, 4> stems_;
    bool widest_;
    Band bands_[4];
    std::array<StemFilter::Lane, 8> lanes_{};  // stem s's left and right at 2s and 2s + 1
    uint64_t done_ = 0;
};

// The four as two pairs, whatever the processor, so that tests cover it too.
namespace testing {
void stem_filter_four_in_pairs(const std::array<float*, 4>& stems, uint64_t length, float sample_rate,
                               const std::array<StemBand, 4>& bands);
}  // namespace testing

}  // namespace korva
