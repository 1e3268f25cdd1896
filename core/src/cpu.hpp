#pragma once
// Which wider instructions the variants chosen at run time may use. Every
// variant gives the same bits as the baseline one; with KORVA_BASELINE_CPU=1
// in the environment only the baseline ones run, so that a machine with the
// wider instructions can check the narrower paths too.
namespace korva {

bool cpu_has_avx2();
bool cpu_has_lzcnt_bmi2();

}  // namespace korva
