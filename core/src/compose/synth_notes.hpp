#pragma once
// The notes of the synthesised voices, worked out and queued; render/saw_voice
// and render/sub_voice make their samples.
#include <cstdint>

#include "compose/composer.hpp"

namespace korva {

// Five detuned band-limited saws through a falling two-pole low-pass.
struct SawShape {
    float seconds;  // length of the note
    float level;
    float cutoff;  // Hz of the low-pass at the note's start
    float sweep;   // how far the cutoff falls over the note
    float width;   // spread of the five saws across the stereo field
    float send;    // share also added to the reverb bus
};

// Queues the note. Draws its five start phases from the generator's stream on
// every call, even for a note that does not sound.
void saw_voice(Composer& ctx, uint64_t stem, float note, uint64_t start, const SawShape& shape);

// A low sine with a fast downward pitch sweep, exponential decay and a soft
// drive, added mono into the Bass stem. Queues the note.
void sub_voice(Composer& ctx, float note, uint64_t start, float seconds, float level, float drive);

}  // namespace korva
