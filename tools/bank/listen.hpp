#pragma once
// What a listener checks in each recorded sound (32000 Hz): when it starts
// sounding, how loud it is, and whether its note is heard in its register.
#include <span>

namespace bank_tool {

// Seconds from the first sample until the sound first comes within 20 dB of
// its peak: a quiet lead-in before the note speaks counts as late.
double onset_seconds(std::span<const float> x);

// Level of the sound over its whole length, in dB of full scale.
double rms_db(std::span<const float> x);

struct Register {
    double partial_db = 0;  // the partial at the pitch
    double below_hz = 0;    // the strongest partial more than a fifth below it ...
    double below_db = 0;    // ... and its level; both levels in dB of the same scale
};

// The partial at `hz` (found within 30 cents) against every partial from
// 20 Hz to a fifth below it, over the Hann-windowed stretch `x`.
Register measure_register(std::span<const float> x, double hz);

}  // namespace bank_tool
