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

}  // namespace korva::math
