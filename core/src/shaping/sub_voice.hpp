#pragma once
// A low sine with a fast downward pitch sweep, exponential decay and a soft
// drive, added mono into the Bass stem.
#include "../render_context.hpp"

namespace korva {

void sub_voice(RenderContext& ctx, float note, uint64_t start, float seconds, float level, float drive);

}  // namespace korva
