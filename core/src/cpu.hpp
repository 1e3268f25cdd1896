#pragma once
// Which wider instructions the variants chosen at run time may use. Every
// variant gives the same bits as the baseline one. KORVA_CPU in the
// environment caps the choice: "baseline" keeps to x86-64's baseline, "avx2"
// to AVX2 and below, so that a machine with the widest instructions can check
// the narrower paths too.
namespace korva {

bool cpu_has_avx2();
bool cpu_has_avx512();        // AVX-512 F, DQ, BW and VL
bool cpu_has_bit_counting();  // LZCNT, BMI1, BMI2 and MOVBE

}  // namespace korva
