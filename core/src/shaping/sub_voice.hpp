#pragma once
// A low sine with a fast downward pitch sweep, exponential decay and a soft
// drive, added mono into the Bass stem.
#include "../render_context.hpp"

namespace korva {

// Adds the note now, or queues it while ctx.queue_sounds is on.
void sub_voice(RenderContext& ctx, float note, uint64_t start, float seconds, float level, float drive);

// Adds the note's frames inside loop frames [from, to), which it must reach.
void add_sub(const SubNote& note, uint64_t from, uint64_t to);

}  // namespace korva
