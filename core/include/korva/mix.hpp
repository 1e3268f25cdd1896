#pragma once
// Scaling of a rendered loop before it is played or written: the four stems
// together, so that their summed mix peaks at a fixed level.
#include "korva/pieces.hpp"
#include "korva/stems.hpp"

namespace korva {

inline constexpr float MIX_PEAK = 0.7f;

// One value of the summed mix: the stems added in their order from 0.0.
inline float mix_sum(float drums, float bass, float music, float voice) {
    return (((0.0f + drums) + bass) + music) + voice;
}

// Largest |Drums + Bass + Music + Voice| over both channels (at least 1e-6).
// `run` may share the work out; the result is the same.
float mix_peak(const Stems& stems, const PieceRunner& run = {});
// Multiplies every stem by MIX_PEAK / mix_peak; a silent loop stays silent.
// A product below FLT_MIN becomes a zero of its sign.
void scale_to_mix_peak(Stems& stems, const PieceRunner& run = {});

}  // namespace korva
