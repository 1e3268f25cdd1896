#pragma once
// A low sine with a fast downward pitch sweep, exponential decay and a soft
// drive, added mono into the Bass stem.
#include "render/render_context.hpp"

namespace korva {

// Adds the note now, or queues it while ctx.queue_sounds is on.
void sub_voice(RenderContext& ctx, float note, uint64_t start, float seconds, float level, float drive);

// Adding a note a stretch at a time (see sound_queue.hpp).
struct SubCursor {
    uint64_t done = 0;  // frames worked out so far
    float phase = 0.0f;
};

// Works out the next `steps` frames of the note and adds them when `adding`
// (else only moves its cursor on).
void step_sub(const SubNote& note, SubCursor& cursor, uint64_t steps, bool adding);

}  // namespace korva
