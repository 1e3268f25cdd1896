#pragma once
#include "compose/loop_plan.hpp"

namespace korva {

// The bass and then the music of bar b, after its drums.
void bass_and_music_bar(Composer& ctx, const LoopPlan& plan, const Bar& bar);

// The two halves on their own: the sampled bass under the kicks (drum bars of
// the styles that have one), and the style's arrangement (every bar).
void bass_bar(Composer& ctx, const LoopPlan& plan, const Bar& bar);
void music_bar(Composer& ctx, const LoopPlan& plan, const Bar& bar);

}  // namespace korva
