#pragma once
// Correctly rounded single-precision functions: each returns the exact value
// rounded to the nearest float (ties to even), with IEEE 754 results for
// infinities, NaN, signed zeros and subnormals. The core uses these instead of
// the C library's, whose last bit differs between platforms and processors.
//
// Each function evaluates in double precision with a known error bound and
// checks whether that bound decides the rounding; the rare arguments where it
// does not are computed again in double-double arithmetic.
#include <cstddef>

namespace korva::math {

float exp(float x);
float exp2(float x);
float sin(float x);
float tanh(float x);
float pow(float x, float y);

// Vector forms for whole buffers: out[i] = f(in[i]) for i < n, the same bits
// as the scalar functions; out may be in. Eight lanes where the processor has
// AVX-512, four where it has AVX2, else two.
void exp(const float* in, float* out, size_t n);
void sin(const float* in, float* out, size_t n);
void tanh(const float* in, float* out, size_t n);

// The narrower forms, so that tests cover them too: two lanes whatever the
// processor, four where it has AVX2 (else two).
namespace testing {
void exp_two_lanes(const float* in, float* out, size_t n);
void sin_two_lanes(const float* in, float* out, size_t n);
void tanh_two_lanes(const float* in, float* out, size_t n);
void exp_four_lanes(const float* in, float* out, size_t n);
void sin_four_lanes(const float* in, float* out, size_t n);
void tanh_four_lanes(const float* in, float* out, size_t n);
}  // namespace testing

}  // namespace korva::math
