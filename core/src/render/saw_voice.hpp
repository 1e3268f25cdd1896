#pragma once
// The samples of the saw voice's notes (see compose/synth_notes.hpp): five
// detuned band-limited saws through a falling two-pole low-pass.
#include <array>
#include <cstdint>

#include "render/bound_sound.hpp"

namespace korva {

// Adding a note a stretch at a time (see sound_queue.hpp): its cursor holds
// how far it has got.
struct SawCursor {
    uint64_t done = 0;  // frames worked out so far
    std::array<float, 5> phase{};
    float low_l = 0.0f, band_l = 0.0f, low_r = 0.0f, band_r = 0.0f;
};

// The most frames saw_steps works out for a note in one call.
constexpr uint64_t SAW_STEPS_MAX = 512;

// Works out the next steps[j] frames (at most SAW_STEPS_MAX) of up to four
// notes side by side, notes[j]'s into rows[j] as left and right pairs from
// its cursor's frame on, and moves the cursors on. Every row holds at least
// twice the largest of the steps.
void saw_steps(const BoundSawNote* const* notes, SawCursor* const* cursors, const uint64_t* steps, size_t used,
               float* const* rows);

// The four-lane form, whatever the processor, so that tests cover it too.
namespace testing {
void saw_steps_baseline(const BoundSawNote* const* notes, SawCursor* const* cursors, const uint64_t* steps, size_t used,
                        float* const* rows);
}  // namespace testing

// Adds frames [first, first + count) of a note, worked out into y (y[0] and
// y[1] being frame `first`).
void add_saw_frames(const BoundSawNote& note, const float* y, uint64_t first, uint64_t count);

}  // namespace korva
