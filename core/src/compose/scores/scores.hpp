#pragma once
// The music of each style, one score per style, each played once per bar
// after the bass. A score's calls run in the order written: that order is the
// order of its random draws and of its additions into the stems.
#include "compose/grid.hpp"
#include "compose/loop_plan.hpp"
#include "compose/velocity.hpp"
#include "korva/numeric.hpp"
#include "render/place.hpp"
#include "render/saw_voice.hpp"

namespace korva::scores {

void soul(RenderContext& ctx, const Bar& bar);
void orchestra(RenderContext& ctx, const Bar& bar);
void stadium(RenderContext& ctx, const Bar& bar);
void cold(RenderContext& ctx, const Bar& bar);
void maximal(RenderContext& ctx, const Bar& bar);
void industrial(RenderContext& ctx, const Bar& bar);
void gospel(RenderContext& ctx, const Bar& bar);

}  // namespace korva::scores
