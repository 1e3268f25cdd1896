#pragma once
// Placement of recorded sounds into a stem: transposed, resampled to the output
// rate, cut to a length with a short fade, optionally low-passed, panned, and
// optionally sent to the reverb bus. Placement only adds.
#include <cstdint>
#include <string_view>

#include "render/render_context.hpp"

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

// Adding a placement a stretch at a time (see sound_queue.hpp): its cursor
// holds how far it has got.
struct PlacementCursor {
    uint64_t done = 0;           // frames worked out so far
    double pos = 0.0;            // read position in the source
    float s1 = 0.0f, s2 = 0.0f;  // the low-pass
    bool ended = false;          // the source has run out
};

// Works out the next steps[j] frames of up to LOWPASS_AT_ONCE low-passed
// placements side by side, p[j]'s into rows[j] from its cursor's frame on
// (every row holds at least the largest of the steps rounded up to a whole
// number of eight frames; past a row's own frames it may be written), and
// moves the cursors on. Where a source runs out first, its cursor ends there.
constexpr size_t LOWPASS_AT_ONCE = 16;
void lowpass_steps(const PendingPlacement* const* p, PlacementCursor* const* cursors, const uint64_t* steps,
                   size_t used, float* const* rows);
namespace testing {
// The same with the baseline's four lanes to a vector, whatever the processor.
void lowpass_steps_baseline(const PendingPlacement* const* p, PlacementCursor* const* cursors, const uint64_t* steps,
                            size_t used, float* const* rows);
}  // namespace testing

// The same for unfiltered placements: their resampled values only.
void resample_steps(const PendingPlacement* const* p, PlacementCursor* const* cursors, const uint64_t* steps,
                    size_t used, float* const* rows);

// Adds frames [first, first + count) of a placement, worked out into y
// (y[0] being frame `first`), with its fade and pans.
void add_worked_out(const PendingPlacement& p, const float* y, uint64_t first, uint64_t count);

// Moves an unfiltered placement's cursor on by `steps` frames, as
// resample_steps does, without working them out.
void skip_unfiltered(const PendingPlacement& p, PlacementCursor& cursor, uint64_t steps);

}  // namespace korva
