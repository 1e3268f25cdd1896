#pragma once
// Taking an organ preset's sub-octave footage out of a rendered note.
#include <vector>

namespace bank_tool {

// The mean of `x` (32000 Hz) and itself one period of `hz` earlier: every
// multiple of `hz` passes unchanged and every odd multiple of `hz` / 2 (a
// stop sounding an octave below, and its odd harmonics) cancels. The first
// period, with nothing earlier to cancel against, comes out at half level.
std::vector<float> drop_sub_octave(const std::vector<float>& x, double hz);

}  // namespace bank_tool
