/*
 * Declares the call that renders one bar's voice part.
 */
#pragma once
#include "generator.hpp"

namespace korva {

void voice_part_bar(RenderContext& ctx, const LoopPlan& plan, const Bar& bar);

}  // namespace korva
