#pragma once
// The samples of the sub voice's notes (see compose/synth_notes.hpp): a low
// sine with a fast downward pitch sweep, exponential decay and a soft drive,
// added mono into the Bass stem.
#include <cstdint>

#include "render/bound_sound.hpp"

namespace korva {

// Adding a note a stretch at a time (see sound_queue.hpp).
struct SubCursor {
    uint64_t done = 0;  // frames worked out so far
    float phase = 0.0f;
};

// Works out the next `steps` frames of the note and adds them when `adding`
// (else only moves its cursor on).
void step_sub(const BoundSubNote& note, SubCursor& cursor, uint64_t steps, bool adding);

}  // namespace korva
