#pragma once
// The samples of placed recordings (see compose/placing.hpp): resampled,
// optionally low-passed, faded, panned and added into their stem and the
// send bus. Placement only adds.
#include <cstdint>

#include "render/bound_sound.hpp"

namespace korva {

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
void lowpass_steps(const BoundPlacement* const* p, PlacementCursor* const* cursors, const uint64_t* steps, size_t used,
                   float* const* rows);
namespace testing {
// The same with the baseline's four lanes to a vector, whatever the processor.
void lowpass_steps_baseline(const BoundPlacement* const* p, PlacementCursor* const* cursors, const uint64_t* steps,
                            size_t used, float* const* rows);
}  // namespace testing

// The same for unfiltered placements: their resampled values only.
void resample_steps(const BoundPlacement* const* p, PlacementCursor* const* cursors, const uint64_t* steps, size_t used,
                    float* const* rows);

// Adds frames [first, first + count) of a placement, worked out into y
// (y[0] being frame `first`), with its fade and pans.
void add_worked_out(const BoundPlacement& p, const float* y, uint64_t first, uint64_t count);

// Moves an unfiltered placement's cursor on by `steps` frames, as
// resample_steps does, without working them out.
void skip_unfiltered(const BoundPlacement& p, PlacementCursor& cursor, uint64_t steps);

}  // namespace korva
