#pragma once
// Five detuned band-limited saws through a falling two-pole low-pass. Draws
// five start phases from the generator's stream on every call.
#include "../render_context.hpp"

namespace korva {

struct SawShape {
    float seconds;  // length of the note
    float level;
    float cutoff;  // Hz of the low-pass at the note's start
    float sweep;   // how far the cutoff falls over the note
    float width;   // spread of the five saws across the stereo field
    float send;    // share also added to the reverb bus
};

// Adds the note now, or queues it while ctx.queue_sounds is on.
void saw_voice(RenderContext& ctx, uint64_t stem, float note, uint64_t start, const SawShape& shape);

// Adds the note's frames inside loop frames [from, to), which it must reach.
void add_saw(const SawNote& note, uint64_t from, uint64_t to);

}  // namespace korva
