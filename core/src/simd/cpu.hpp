#pragma once
// Which wider instructions the variants chosen at run time may use. Every
// variant gives the same bits as the baseline one. KORVA_CPU in the
// environment caps the choice: "baseline" keeps to x86-64's baseline, "avx2"
// to AVX2 and below, so that a machine with the widest instructions can check
// the narrower paths too.
// The target of the variants that cpu_has_avx512() chooses.
#define KORVA_TARGET_AVX512 "avx2,avx512f,avx512dq,avx512bw,avx512vl"

namespace korva {

bool cpu_has_avx2();
bool cpu_has_avx512();        // AVX-512 F, DQ, BW and VL
bool cpu_has_bit_counting();  // LZCNT, BMI1, BMI2 and MOVBE

// The floats to a vector of the widest variant chosen (simd/dispatch.hpp):
// 16 with AVX-512, 8 with AVX2, else 4.
int vector_width();

}  // namespace korva
