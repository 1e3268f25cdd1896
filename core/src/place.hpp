#pragma once
// Placement of recorded sounds into a stem: transposed, resampled to the output
// rate, cut to a length with a short fade, optionally low-passed, panned, and
// optionally sent to the reverb bus. Placement only adds.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "render_context.hpp"

namespace korva {

// How a placed sound is shaped. Every placement names all five.
struct Placement {
    float seconds;  // longest length; the recording's own end comes first if shorter
    float gain;
    float pan;     // -1 left to 1 right; the far side is attenuated, never boosted
    float send;    // share of the placed signal also added to the reverb bus
    float cutoff;  // Hz of the two-pole low-pass; 15000 and above: none
};

// Adds the sound now, or queues it while ctx.queue_sounds is on (see
// sound_queue.hpp). Returns the planned length in frames (before any cut at
// the loop end).
uint64_t place(RenderContext& ctx, uint64_t stem, uint64_t offset, uint64_t length, float semitones,
               uint64_t start_frame, const Placement& shape);

// Entry number (index mod count) of the sounds called `name`, `semitones` from
// its recording.
void place_nth(RenderContext& ctx, uint64_t stem, std::string_view name, uint64_t index, float semitones,
               uint64_t start_frame, const Placement& shape);

// The sound called `name` recorded nearest to `note` (ties to the earlier one),
// retuned to sound at `note`.
void place_at_note(RenderContext& ctx, uint64_t stem, std::string_view name, float note, uint64_t start_frame,
                   const Placement& shape);

// Adds the frames of the placements that fall inside loop frames
// [from, to), in their order; every one must reach into that stretch.
// `scratch` holds the low-passed sounds worked out together; it grows as
// they need.
void add_placements(std::span<const PendingPlacement* const> placements, uint64_t from, uint64_t to,
                    std::vector<float>& scratch);

}  // namespace korva
