#pragma once
// The five float functions of the core side by side with their exact values
// by MPFR: shared by the math tests and the exhaustive check (tools/mathcheck).
#include <mpfr.h>

#include "korva/cr_math.hpp"

namespace korva::math_reference {

enum class Fn { exp, exp2, sin, tanh, pow };

inline const char* name(Fn f) {
    switch (f) {
        case Fn::exp: return "exp";
        case Fn::exp2: return "exp2";
        case Fn::sin: return "sin";
        case Fn::tanh: return "tanh";
        case Fn::pow: return "pow";
    }
    return "";
}

// The core's value; y only counts for pow.
inline float ours(Fn f, float x, float y) {
    switch (f) {
        case Fn::exp: return math::exp(x);
        case Fn::exp2: return math::exp2(x);
        case Fn::sin: return math::sin(x);
        case Fn::tanh: return math::tanh(x);
        case Fn::pow: return math::pow(x, y);
    }
    return 0;
}

// The correctly rounded result, with float subnormals and overflow. MPFR's
// exponent range is set for floats during the call and put back after it.
inline float exact(Fn f, float x, float y) {
    const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
    mpfr_set_emin(-148);
    mpfr_set_emax(128);
    mpfr_t a, b, r;
    mpfr_inits2(24, a, b, r, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_flt(a, x, MPFR_RNDN);
    mpfr_set_flt(b, y, MPFR_RNDN);
    int inex = 0;
    switch (f) {
        case Fn::exp: inex = mpfr_exp(r, a, MPFR_RNDN); break;
        case Fn::exp2: inex = mpfr_exp2(r, a, MPFR_RNDN); break;
        case Fn::sin: inex = mpfr_sin(r, a, MPFR_RNDN); break;
        case Fn::tanh: inex = mpfr_tanh(r, a, MPFR_RNDN); break;
        case Fn::pow: inex = mpfr_pow(r, a, b, MPFR_RNDN); break;
    }
    inex = mpfr_check_range(r, inex, MPFR_RNDN);
    mpfr_subnormalize(r, inex, MPFR_RNDN);
    const float v = mpfr_get_flt(r, MPFR_RNDN);
    mpfr_clears(a, b, r, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    return v;
}

}  // namespace korva::math_reference
