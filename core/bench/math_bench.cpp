// The core's correctly rounded float functions against the C library's, per
// call, on 4096 arguments in the ranges the sound code uses.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "korva/cr_math.hpp"

namespace {

// Times scalar functions call by call and vector forms on whole buffers, with matching ranges so
// that their rates can be set side by side. Every input comes from this generator, which restarts
// from the same seed, so two functions given the same range see identical arguments. The shift
// keeps the upper 24 bits, which a float holds exactly, and the scale turns them into a fraction
// below 1. For -20 to 20 the first state, 1015568748, gives 3967065, a fraction of 0.2365 and an
// argument of about -10.54.
std::vector<float> arguments(float lo, float hi) {
    std::vector<float> v(4096);
    uint32_t s = 1;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        x = lo + (hi - lo) * static_cast<float>(s >> 8) * 0x1p-24f;
    }
    return v;
}

template <typename F>
void unary(benchmark::State& state, F f, float lo, float hi) {
    const std::vector<float> in = arguments(lo, hi);
    std::vector<float> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) out[i] = f(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

template <typename F>
void binary(benchmark::State& state, F f, float lo, float hi, float ylo, float yhi) {
    const std::vector<float> x = arguments(lo, hi), y = arguments(ylo, yhi);
    std::vector<float> out(x.size());
    for (auto _ : state) {
        // Both lists come from the same seed, so equal indexes would pair equal fractions of the
        // two ranges. Stepping y by 7 breaks that up, and as 7 is odd each y is still used once: i
        // = 600 takes y[4200 & 4095] = y[104]. The mask relies on the list having 4096 entries.
        for (size_t i = 0; i < x.size(); ++i) out[i] = f(x[i], y[(i * 7) & 4095]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * x.size()));
}

}  // namespace

// The lambda lets a float argument pick the scalar overload; an overloaded name could not be
// passed to the template directly.
#define UNARY(name, f, lo, hi) \
    void name(benchmark::State& s) { unary(s, [](float x) { return f(x); }, lo, hi); } \
    BENCHMARK(name)

UNARY(korva_exp, korva::math::exp, -20.0f, 20.0f);
UNARY(libc_expf, ::expf, -20.0f, 20.0f);
UNARY(korva_exp2, korva::math::exp2, -30.0f, 30.0f);
UNARY(libc_exp2f, ::exp2f, -30.0f, 30.0f);
UNARY(korva_sin, korva::math::sin, -100.0f, 100.0f);
UNARY(libc_sinf, ::sinf, -100.0f, 100.0f);
// Within pi/4 (0.785) a sine needs no reduction of its argument, unlike most of the range up to
// 100 above.
UNARY(korva_sin_small, korva::math::sin, -0.7f, 0.7f);
UNARY(libc_sinf_small, ::sinf, -0.7f, 0.7f);
UNARY(korva_tanh, korva::math::tanh, -10.0f, 10.0f);
UNARY(libc_tanhf, ::tanhf, -10.0f, 10.0f);

// The base stays positive, since a negative one with a fractional exponent would give NaN.
void korva_pow(benchmark::State& s) { binary(s, [](float x, float y) { return korva::math::pow(x, y); }, 0.001f, 10.0f, -3.0f, 3.0f); }
BENCHMARK(korva_pow);
void libc_powf(benchmark::State& s) { binary(s, [](float x, float y) { return ::powf(x, y); }, 0.001f, 10.0f, -3.0f, 3.0f); }
BENCHMARK(libc_powf);

// The vector forms per sample, on a stem-sized buffer (one second at 48 kHz).
namespace {
template <typename F>
void batch(benchmark::State& state, F f, float lo, float hi) {
    std::vector<float> in;
    // Whole blocks of 4096 are appended until 48000 is reached, so the buffer ends at 12 x 4096 =
    // 49152 samples, the same block repeated.
    while (in.size() < 48000) {
        const std::vector<float> a = arguments(lo, hi);
        in.insert(in.end(), a.begin(), a.end());
    }
    std::vector<float> out(in.size());
    for (auto _ : state) {
        f(in.data(), out.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
}  // namespace

#define BATCH(name, f, lo, hi) \
    void name(benchmark::State& s) { batch(s, f, lo, hi); } \
    BENCHMARK(name)

BATCH(vector_exp, static_cast<void (*)(const float*, float*, size_t)>(korva::math::exp), -20.0f, 20.0f);
BATCH(vector_exp_four_lanes, korva::math::testing::exp_four_lanes, -20.0f, 20.0f);
BATCH(vector_exp_two_lanes, korva::math::testing::exp_two_lanes, -20.0f, 20.0f);
BATCH(vector_sin, static_cast<void (*)(const float*, float*, size_t)>(korva::math::sin), -6.3f, 6.3f);
BATCH(vector_sin_four_lanes, korva::math::testing::sin_four_lanes, -6.3f, 6.3f);
BATCH(vector_sin_two_lanes, korva::math::testing::sin_two_lanes, -6.3f, 6.3f);
BATCH(vector_tanh, static_cast<void (*)(const float*, float*, size_t)>(korva::math::tanh), -4.0f, 4.0f);
BATCH(vector_tanh_four_lanes, korva::math::testing::tanh_four_lanes, -4.0f, 4.0f);
BATCH(vector_tanh_two_lanes, korva::math::testing::tanh_two_lanes, -4.0f, 4.0f);
// A soft clip's input: a quarter silence (zeros in runs), a tenth driven
// past the point where tanh rounds to +-1, the rest ordinary.
void vector_tanh_stem(benchmark::State& state) {
    std::vector<float> in;
    while (in.size() < 48000) {
        const std::vector<float> a = arguments(-4.0f, 4.0f);
        in.insert(in.end(), a.begin(), a.end());
    }
    in.resize(48000);
    for (size_t i = 0; i < in.size(); ++i) {
        if ((i / 512) % 4 == 0) in[i] = (i / 512) % 8 == 0 ? 0.0f : -0.0f;
        else if (i % 10 == 0) in[i] = std::copysign(9.0f + 2.75f * std::fabs(in[i]), in[i]);  // 9 to 20
    }
    std::vector<float> out(in.size());
    for (auto _ : state) {
        korva::math::tanh(in.data(), out.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(vector_tanh_stem);
// A stem driven hard: a 110 Hz sine at 20, past the point where tanh rounds
// to +-1 two thirds of the time, in runs.
void vector_tanh_driven(benchmark::State& state) {
    std::vector<float> in(48000), out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 20.0f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 110.0 * static_cast<double>(i) / 48000.0));
    for (auto _ : state) {
        korva::math::tanh(in.data(), out.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(vector_tanh_driven);
UNARY(scalar_sin_phase, korva::math::sin, -6.3f, 6.3f);
UNARY(libc_sinf_phase, ::sinf, -6.3f, 6.3f);
UNARY(scalar_tanh_clip, korva::math::tanh, -4.0f, 4.0f);
UNARY(libc_tanhf_clip, ::tanhf, -4.0f, 4.0f);
