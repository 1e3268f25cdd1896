#pragma once
// The finishing of the four stems after the last bar: reverb, filters, drive,
// levels, kick ducking, width, the loop's edge fades and, last, the flush of
// values below FLT_MIN (subnormal.hpp).
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "korva/pieces.hpp"
#include "korva/stems.hpp"
#include "korva/styles.hpp"

namespace korva {

// What the finishing knows of a loop besides its samples and kicks.
struct LoopMeasures {
    uint64_t frames;
    float sample_rate;
    uint64_t edge_fade;  // frames of the fades in and out at the loop's ends
};

// Frames [0, end) of the stems and the bus made ready, in order of time.
using ReadyUntil = std::function<void(uint64_t end)>;

// Finishes the stems, into whose Music the return of the `send` bus goes,
// with the settings of the style's row. With several threads each stem's
// chain is a piece of its own (the four touch nothing in common); Music's
// begins with the reverb, whose return joins it. On one thread, given
// `ready_until`, the stems and the bus may still be filling within their room
// (2 x frames each): the making of each stretch of time and its finishing up
// to the levels then go through the loop together, a stretch at a time, while
// it is in the cache. Without it they must be whole.
void finish(Stems& stems, std::vector<float>& send, std::span<const uint64_t> kick_frames, const StyleRow& style,
            const LoopMeasures& loop, const PieceRunner& run = {}, const ReadyUntil& ready_until = {});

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
