#pragma once
#include "compose/loop_plan.hpp"

namespace korva {

void voice_part_bar(Composer& ctx, const LoopPlan& plan, const Bar& bar);

}  // namespace korva
