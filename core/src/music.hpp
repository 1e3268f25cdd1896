#pragma once
#include "generator.hpp"

namespace korva {

void bass_and_music_bar(RenderContext& ctx, const LoopPlan& plan, const Bar& bar);

}  // namespace korva
