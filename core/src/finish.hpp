#pragma once
// The finishing of the four stems after the last bar: reverb, filters, drive,
// levels, kick ducking, width and the loop's edge fades.
#include "generator.hpp"

namespace korva {

void finish_stems(RenderContext& ctx, const LoopPlan& plan);

}  // namespace korva
