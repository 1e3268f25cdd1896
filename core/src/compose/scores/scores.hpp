#pragma once
// The music of each style, one score per style, each played once per bar
// after the bass. A score's calls run in the order written: that order is the
// order of its random draws and of its additions into the stems.
#include "compose/grid.hpp"
#include "compose/loop_plan.hpp"
#include "compose/placing.hpp"
#include "compose/synth_notes.hpp"
#include "compose/velocity.hpp"
#include "korva/numeric.hpp"

namespace korva::scores {

void soul(Composer& ctx, const Bar& bar);
void orchestra(Composer& ctx, const Bar& bar);
void stadium(Composer& ctx, const Bar& bar);
void cold(Composer& ctx, const Bar& bar);
void maximal(Composer& ctx, const Bar& bar);
void industrial(Composer& ctx, const Bar& bar);
void gospel(Composer& ctx, const Bar& bar);

}  // namespace korva::scores
