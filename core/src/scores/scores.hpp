#pragma once
// The music of each style, one score per style, each played once per bar
// after the bass. A score's calls run in the order written: that order is the
// order of its random draws and of its additions into the stems.
#include "../grid.hpp"
#include "../loop_plan.hpp"
#include "../numeric.hpp"
#include "../place.hpp"
#include "../shaping/saw_voice.hpp"
#include "../velocity.hpp"

namespace korva::scores {

void soul(RenderContext& ctx, const Bar& bar);
void orchestra(RenderContext& ctx, const Bar& bar);
void stadium(RenderContext& ctx, const Bar& bar);
void cold(RenderContext& ctx, const Bar& bar);
void maximal(RenderContext& ctx, const Bar& bar);
void industrial(RenderContext& ctx, const Bar& bar);
void gospel(RenderContext& ctx, const Bar& bar);

}  // namespace korva::scores
