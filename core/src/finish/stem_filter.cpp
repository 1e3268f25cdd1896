#include "finish/stem_filter.hpp"

#include <algorithm>
#include <cstring>

#include "finish/filter_stages.hpp"
#include "korva/cr_math.hpp"
#include "simd/dispatch.hpp"
#include "simd/vec.hpp"

namespace korva {

namespace {

constexpr float TWO_PI = 6.2831855f;

float one_pole_coefficient(float cutoff_hz, float sample_rate) {
    return 1.0f - math::exp(-TWO_PI * cutoff_hz / sample_rate);
}

using Lane = StemFilter::Lane;

// Left and right side by side as the two lanes of one vector, each with its
// own state; each lane's arithmetic is the same as if it ran alone.
using Pair = simd::Floats<2>;

// The helpers on vectors take them by reference: the eight-lane ones are
// inlined into AVX2 functions, and a vector of eight passed by value would
// be passed differently with AVX and without.

// Which lanes of a vector of several stems run a stage.
enum class Share { none, all, some };

// One frame through the stages some lane asks for; each lane's output is
// what stages<> gives with that lane's own stages. Where only some lanes
// run a stage, the others take its input, by a select of whole lanes (the
// masks are all ones or zero), not by arithmetic that leaves it as it is:
// inf and NaN would not stay. The selects are off the chains of the state,
// which set the pace, but they cost a little all the same: a stage every
// lane runs has none.
template <Share High, Share Low, typename V, typename M>
[[gnu::always_inline]] inline void lane_stages(V& x, V& s1, V& s2, V& y, const V& a_hp, const V& a_lp, const M& high,
                                               const M& low) {
    if constexpr (High == Share::all) {
        stages<true, false>(x, s1, s2, y, a_hp, a_lp);
    } else if constexpr (High == Share::some) {
        V out = x;
        stages<true, false>(out, s1, s2, y, a_hp, a_lp);
        x = high ? out : x;
    }
    if constexpr (Low == Share::all) {
        stages<false, true>(x, s1, s2, y, a_hp, a_lp);
    } else if constexpr (Low == Share::some) {
        V out = x;
        stages<false, true>(out, s1, s2, y, a_hp, a_lp);
        x = low ? out : x;
    }
}

template <bool HighPass, bool LowPass>
void run_stages(float* buffer, uint64_t frames, float a_hp, float a_lp, Lane& left, Lane& right) {
    Pair s1 = {left.s1, right.s1}, s2 = {left.s2, right.s2}, y = {left.y, right.y};
    for (uint64_t k = 0; k < frames; ++k) {
        float* frame = buffer + 2 * k;
        Pair x;
        std::memcpy(&x, frame, sizeof x);
        stages<HighPass, LowPass>(x, s1, s2, y, a_hp, a_lp);
        std::memcpy(frame, &x, sizeof x);
    }
    left = {s1[0], s2[0], y[0]};
    right = {s1[1], s2[1], y[1]};
}

bool has_highpass(float highpass_hz) { return highpass_hz > 0.0f; }
bool has_lowpass(float lowpass_hz, float sample_rate) { return lowpass_hz < 0.45f * sample_rate; }

// One stem's stages for the passes that run several stems as lanes of one
// vector. A stage the stem skips still runs in its lanes, with coefficient 0
// so that its state stays at rest (no denormals to work through for a result
// nobody reads); the lane's output is the stage's input, taken by a select.
using LaneBand = FourStemFilter::Band;

LaneBand lane_band(float sample_rate, const StemBand& band) {
    const bool high = has_highpass(band.highpass_hz), low = has_lowpass(band.lowpass_hz, sample_rate);
    return {high, low, high ? one_pole_coefficient(band.highpass_hz, sample_rate) : 0.0f,
            low ? one_pole_coefficient(band.lowpass_hz, sample_rate) : 0.0f};
}

template <typename F>
[[gnu::always_inline]] inline void with_share(Share share, F f) {
    switch (share) {
        case Share::none: f.template operator()<Share::none>(); break;
        case Share::all: f.template operator()<Share::all>(); break;
        case Share::some: f.template operator()<Share::some>(); break;
    }
}

// Runs kernel.template operator()<High, Low>() with the lanes the bands
// give each stage; nothing when no band asks for either.
template <typename Kernel>
[[gnu::always_inline]] inline void for_stages(const LaneBand* bands, size_t count, Kernel kernel) {
    auto share = [&](bool LaneBand::*stage) {
        size_t n = 0;
        for (size_t i = 0; i < count; ++i) n += bands[i].*stage ? 1 : 0;
        return n == 0 ? Share::none : n == count ? Share::all : Share::some;
    };
    with_share(share(&LaneBand::high), [&]<Share H>() {
        with_share(share(&LaneBand::low), [&]<Share L>() {
            if constexpr (H != Share::none || L != Share::none) kernel.template operator()<H, L>();
        });
    });
}

// A lane pass's coefficients and which lanes run each stage, one lane per
// channel, two to a stem.
template <typename V, typename M>
struct LaneSetup {
    V a_hp, a_lp;
    M high, low;
};

template <size_t N, typename V, typename M>
[[gnu::always_inline]] inline void set_lanes(LaneSetup<V, M>& setup, const LaneBand* bands) {
    for (size_t i = 0; i < 2 * N; ++i) {
        const LaneBand& b = bands[i / 2];
        setup.a_hp[i] = b.a_hp;
        setup.a_lp[i] = b.a_lp;
        setup.high[i] = b.high ? -1 : 0;
        setup.low[i] = b.low ? -1 : 0;
    }
}

template <typename V>
struct LaneState {
    V s1, s2, y;
};

// The state of lanes [first, first + lanes of V) from the channels' lanes and back.
template <typename V>
[[gnu::always_inline]] inline LaneState<V> state_from(const Lane* lanes) {
    LaneState<V> st;
    for (size_t i = 0; i < sizeof(V) / sizeof(float); ++i) {
        st.s1[i] = lanes[i].s1;
        st.s2[i] = lanes[i].s2;
        st.y[i] = lanes[i].y;
    }
    return st;
}
template <typename V>
[[gnu::always_inline]] inline void state_to(const LaneState<V>& st, Lane* lanes) {
    for (size_t i = 0; i < sizeof(V) / sizeof(float); ++i) lanes[i] = {st.s1[i], st.s2[i], st.y[i]};
}

// Whether the samples are all +0, bit for bit.
[[gnu::always_inline]] inline bool silent(const float* x, uint64_t count) {
    uint32_t any = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t b;
        std::memcpy(&b, x + i, sizeof b);
        any |= b;
    }
    return any == 0;
}

// Frames between the looks for stems at rest.
constexpr uint64_t REST_BLOCK = 256;

// N stems side by side: their 2N channels as the lanes of one vector, a
// frame of each stem put together in registers (not in memory, which would
// stall) and taken apart again.
template <size_t N>
using StemLanes = simd::Floats<2 * N>;
template <size_t N>
using StemMask = simd::Ints<2 * N>;

template <size_t N>
[[gnu::always_inline]] inline StemLanes<N> frames_at(const std::array<float*, N>& stems, uint64_t k) {
    Pair f[N];
    for (size_t s = 0; s < N; ++s) f[s] = simd::load<Pair>(stems[s] + 2 * k);
    const simd::Floats<4> ab = __builtin_shufflevector(f[0], f[1], 0, 1, 2, 3);
    if constexpr (N == 2) {
        return ab;
    } else {
        static_assert(N == 4);
        const simd::Floats<4> cd = __builtin_shufflevector(f[2], f[3], 0, 1, 2, 3);
        return __builtin_shufflevector(ab, cd, 0, 1, 2, 3, 4, 5, 6, 7);
    }
}
template <size_t N>
[[gnu::always_inline]] inline void frames_to(const std::array<float*, N>& stems, uint64_t k, StemLanes<N> x) {
    if constexpr (N == 2) {
        simd::store(stems[0] + 2 * k, __builtin_shufflevector(x, x, 0, 1));
        simd::store(stems[1] + 2 * k, __builtin_shufflevector(x, x, 2, 3));
    } else {
        const simd::Floats<4> ab = __builtin_shufflevector(x, x, 0, 1, 2, 3),
                              cd = __builtin_shufflevector(x, x, 4, 5, 6, 7);
        simd::store(stems[0] + 2 * k, __builtin_shufflevector(ab, ab, 0, 1));
        simd::store(stems[1] + 2 * k, __builtin_shufflevector(ab, ab, 2, 3));
        simd::store(stems[2] + 2 * k, __builtin_shufflevector(cd, cd, 0, 1));
        simd::store(stems[3] + 2 * k, __builtin_shufflevector(cd, cd, 2, 3));
    }
}

// Frames [from, from + count) of N stems through the stages.
template <Share High, Share Low, size_t N>
[[gnu::always_inline]] inline void lanes_block(const std::array<float*, N>& stems, uint64_t from, uint64_t count,
                                               LaneState<StemLanes<N>>& state,
                                               const LaneSetup<StemLanes<N>, StemMask<N>>& c) {
    StemLanes<N> s1 = state.s1, s2 = state.s2, y = state.y;
    for (uint64_t k = from; k < from + count; ++k) {
        StemLanes<N> x = frames_at(stems, k);
        lane_stages<High, Low>(x, s1, s2, y, c.a_hp, c.a_lp, c.high, c.low);
        frames_to(stems, k, x);
    }
    state = {s1, s2, y};
}

// The frames of N stems of the same length through lanes_block, a stretch
// of frames at a time. Between stretches each
// stem is checked for rest: one silent frame from the present state leaves
// the state as it is, bit for bit, and the coming stretch is silent; the
// stem then gives that frame's output in every frame of the stretch. Rests
// are common (a stem silent between its phrases), and there the state of a
// high-pass sits in denormals, which slow every lane of its vector: a
// resting stem's lanes run the stretch from zeros instead and take their
// state back after it, and when all stems rest nothing runs.
template <Share High, Share Low, size_t N, typename V, typename M>
[[gnu::always_inline]] inline void run_lanes(const std::array<float*, N>& stems, uint64_t first, uint64_t frames,
                                             const LaneSetup<V, M>& setup, LaneState<V>& state) {
    const V zero = {};
    for (uint64_t from = first; from < frames; from += REST_BLOCK) {
        const uint64_t count = std::min(REST_BLOCK, frames - from);
        LaneState<V> next = state;
        V out = zero;
        lane_stages<High, Low>(out, next.s1, next.s2, next.y, setup.a_hp, setup.a_lp, setup.high, setup.low);
        const M still = (reinterpret_cast<M>(next.s1) == reinterpret_cast<M>(state.s1)) &
                        (reinterpret_cast<M>(next.s2) == reinterpret_cast<M>(state.s2)) &
                        (reinterpret_cast<M>(next.y) == reinterpret_cast<M>(state.y));
        M rest = {};
        size_t resting = 0;
        for (size_t s = 0; s < N; ++s) {
            if (still[2 * s] && still[2 * s + 1] && silent(stems[s] + 2 * from, 2 * count)) {
                rest[2 * s] = rest[2 * s + 1] = -1;
                ++resting;
            }
        }
        if (resting == 0) {
            lanes_block<High, Low>(stems, from, count, state, setup);
        } else if (resting < N) {
            const LaneState<V> kept = state;
            state = {rest ? zero : state.s1, rest ? zero : state.s2, rest ? zero : state.y};
            lanes_block<High, Low>(stems, from, count, state, setup);
            state = {rest ? kept.s1 : state.s1, rest ? kept.s2 : state.s2, rest ? kept.y : state.y};
        }
        // A silent frame run from zeros gives +0, which the buffer holds.
        const M out_bits = reinterpret_cast<M>(out);
        for (size_t s = 0; s < N; ++s) {
            if (rest[2 * s] && (out_bits[2 * s] | out_bits[2 * s + 1]) != 0) {
                float* x = stems[s] + 2 * from;
                for (uint64_t k = 0; k < count; ++k) {
                    x[2 * k] = out[2 * s];
                    x[2 * k + 1] = out[2 * s + 1];
                }
            }
        }
    }
}

// Frames [from, to) of two stems; `lanes` holds their four channels' state.
void pair_lanes(float* a, float* b, uint64_t from, uint64_t to, const LaneBand& fa, const LaneBand& fb, Lane* lanes) {
    const LaneBand bands[] = {fa, fb};
    LaneSetup<StemLanes<2>, StemMask<2>> setup;
    set_lanes<2>(setup, bands);
    LaneState<StemLanes<2>> state = state_from<StemLanes<2>>(lanes);
    for_stages(
        bands, 2, [&]<Share H, Share L>() __attribute__((always_inline)) {
            run_lanes<H, L>(std::array<float*, 2>{a, b}, from, to, setup, state);
        });
    state_to(state, lanes);
}

void pair_lanes(float* a, float* b, uint64_t length, const LaneBand& fa, const LaneBand& fb) {
    Lane lanes[4] = {};
    pair_lanes(a, b, 0, length / 2, fa, fb, lanes);  // an odd last sample stays as it is
}

// Four stems side by side: where the processor has AVX2 their eight
// channels are the lanes of one vector, and the chains are as long as with
// four lanes, so the four take the time of two; else two pairs. (Sixteen
// lanes would be eight stems: AVX-512 takes the AVX2 form.)
struct FourStems {
    template <int W>
    [[gnu::always_inline]] static inline void run(std::array<float*, 4> stems, uint64_t from, uint64_t to,
                                                  const LaneBand* bands, Lane* lanes) {
        if constexpr (W == 4) {
            pair_lanes(stems[0], stems[1], from, to, bands[0], bands[1], lanes);
            pair_lanes(stems[2], stems[3], from, to, bands[2], bands[3], lanes + 4);
        } else {
            for_stages(
                bands, 4, [&]<Share H, Share L>() __attribute__((always_inline)) {
                    LaneSetup<StemLanes<4>, StemMask<4>> setup;
                    set_lanes<4>(setup, bands);
                    LaneState<StemLanes<4>> state = state_from<StemLanes<4>>(lanes);
                    run_lanes<H, L>(stems, from, to, setup, state);
                    state_to(state, lanes);
                });
        }
    }
};

void lane_bands(float sample_rate, const std::array<StemBand, 4>& bands, LaneBand (&out)[4]) {
    for (size_t i = 0; i < 4; ++i) out[i] = lane_band(sample_rate, bands[i]);
}

}  // namespace

void stem_filter_pair(float* a, float* b, uint64_t length, float sample_rate, const StemBand& band_a,
                      const StemBand& band_b) {
    pair_lanes(a, b, length, lane_band(sample_rate, band_a), lane_band(sample_rate, band_b));
}

FourStemFilter::FourStemFilter(const std::array<float*, 4>& stems, float sample_rate,
                               const std::array<StemBand, 4>& bands, bool widest)
    : stems_(stems), widest_(widest) {
    lane_bands(sample_rate, bands, bands_);
}

void FourStemFilter::run(uint64_t to) {
    if (widest_)
        simd::at_widest_to_8<FourStems>(stems_, done_, to, +bands_, lanes_.data());
    else
        simd::run_4<FourStems>(stems_, done_, to, +bands_, lanes_.data());
    done_ = std::max(done_, to);
}

void stem_filter_four(const std::array<float*, 4>& stems, uint64_t length, float sample_rate,
                      const std::array<StemBand, 4>& bands) {
    FourStemFilter(stems, sample_rate, bands).run(length / 2);  // an odd last sample stays as it is
}

namespace testing {
void stem_filter_four_in_pairs(const std::array<float*, 4>& stems, uint64_t length, float sample_rate,
                               const std::array<StemBand, 4>& bands) {
    FourStemFilter(stems, sample_rate, bands, false).run(length / 2);
}
}  // namespace testing

StemFilter::StemFilter(float sample_rate, float highpass_hz, float lowpass_hz)
    : high_(has_highpass(highpass_hz)),
      low_(has_lowpass(lowpass_hz, sample_rate)),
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
