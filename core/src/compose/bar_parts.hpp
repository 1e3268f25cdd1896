#pragma once
// The parts of one bar, in the order they draw from the random source.
#include "compose/loop_plan.hpp"

namespace korva {

// All parts of one bar, in their order: drums, bass and music, voice.
void compose_bar(Composer& ctx, const LoopPlan& plan, const Bar& bar);

}  // namespace korva
