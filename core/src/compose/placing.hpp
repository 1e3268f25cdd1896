#pragma once
// Placement of recorded sounds into a stem: transposed, resampled to the output
// rate, cut to a length with a short fade, optionally low-passed, panned, and
// optionally sent to the reverb bus. Here each placement is worked out and
// queued; render/place makes its samples. Placement only adds.
#include <cstdint>
#include <string_view>

#include "compose/composer.hpp"

namespace korva {

// How a placed sound is shaped. Every placement names all five.
struct Placement {
    float seconds;  // longest length; the recording's own end comes first if shorter
    float gain;
    float pan;     // -1 left to 1 right; the far side is attenuated, never boosted
    float send;    // share of the placed signal also added to the reverb bus
    float cutoff;  // Hz of the two-pole low-pass; 15000 and above: none
};

// Queues the sound. Returns the planned length in frames (before any cut at
// the loop end).
uint64_t place(Composer& ctx, uint64_t stem, uint64_t offset, uint64_t length, float semitones, uint64_t start_frame,
               const Placement& shape);

// Entry number (index mod count) of the sounds called `name`, `semitones` from
// its recording.
void place_nth(Composer& ctx, uint64_t stem, std::string_view name, uint64_t index, float semitones,
               uint64_t start_frame, const Placement& shape);

// The sound called `name` recorded nearest to `note` (ties to the earlier one),
// retuned to sound at `note`.
void place_at_note(Composer& ctx, uint64_t stem, std::string_view name, float note, uint64_t start_frame,
                   const Placement& shape);

}  // namespace korva
