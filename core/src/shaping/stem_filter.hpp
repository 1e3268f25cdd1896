#pragma once
// In-place band limit of an interleaved stereo buffer: a two-stage high-pass
// and a one-pole low-pass, each only when its cutoff asks for it.
#include <cstdint>

namespace korva {

void stem_filter(float* buffer, uint64_t length, float sample_rate, float highpass_hz, float lowpass_hz);

}  // namespace korva
