#pragma once
// The finishing of the four stems after the last bar: reverb, filters, drive,
// levels, kick ducking, width, the loop's edge fades and, last, the flush of
// values below FLT_MIN (subnormal.hpp).
#include <cstdint>
#include <span>
#include <vector>

#include "compose/loop_plan.hpp"
#include "korva/pieces.hpp"

namespace korva {

// Adds the sounds still queued (see sound_queue.hpp), then finishes the
// stems. With several threads the adding is shared out first, then each
// stem's chain is a piece of its own (the four touch nothing in common);
// Music's begins with the reverb, whose return joins it. On one thread the
// adding and the finishing up to the levels go through the loop together,
// a stretch of time at a time.
void finish_stems(RenderContext& ctx, const LoopPlan& plan, const PieceRunner& run = {});

// The single steps, each over one interleaved stereo stem.

namespace testing {
// The mean square of each of blocks [first, end) of the stem (runs of 8820
// samples, the last one perhaps shorter), into means[first] on.
void block_means(std::span<const float> stem, size_t first, size_t end, double* means);
}  // namespace testing

// tanh(drive x) / drive^0.75: quiet material up by drive^0.25, peaks flattened.
void soft_clip(std::span<float> stem, float drive);
// Scales the stem so the RMS of its blocks above the silence gate is target_db.
void level_to_target(std::span<float> stem, float target_db);
// One gain per frame, 1 - depth right at each kick, back to 1 after `release`
// frames; where ramps overlap the deepest one holds.
std::vector<float> duck_curve(std::span<const uint64_t> kick_frames, uint64_t frames, uint64_t release, float depth);
// Both channels of frame f times curve[f].
void apply_duck(std::span<float> stem, std::span<const float> curve);
// Side (left - right) times `width`, mid unchanged.
void set_width(std::span<float> stem, float width);
// Linear fade over the first and last `fade` frames; the edge frames become 0.
void fade_edges(std::span<float> stem, uint64_t fade);

}  // namespace korva
