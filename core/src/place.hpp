#pragma once
// Placement of recorded sounds into a stem: transposed, resampled to the output
// rate, cut to a length with a short fade, optionally low-passed, panned, and
// optionally sent to the reverb bus. Placement only adds; it never allocates.
#include <cstdint>
#include <string_view>

#include "render_context.hpp"

namespace korva {

void place(RenderContext& ctx, uint64_t stem, uint64_t offset, uint64_t length, float semitones,
           uint64_t start_frame, float max_seconds, float gain, float pan, float send, float cutoff_hz);

// Entry number (index mod count) of the sounds called `name`, `semitones` from
// its recording.
void place_nth(RenderContext& ctx, uint64_t stem, std::string_view name, uint64_t index, float semitones,
               uint64_t start_frame, float max_seconds, float gain, float pan, float send, float cutoff_hz);

// The sound called `name` recorded nearest to `note` (ties to the earlier one),
// retuned to sound at `note`.
void place_at_note(RenderContext& ctx, uint64_t stem, std::string_view name, float note, uint64_t start_frame,
                   float max_seconds, float gain, float pan, float send, float cutoff_hz);

}  // namespace korva
