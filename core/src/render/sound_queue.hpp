#pragma once
// The score's sounds added into the stems. Once the last bar is composed the
// queue is added in stretches of time that may run side by side. Within a
// stretch every sound adds in the order it was asked for, so every sample
// receives its additions in that order.
#include <cstdint>
#include <memory>
#include <span>

#include "render/bound_sound.hpp"

namespace korva {

struct PieceRunner;

// Adds the sounds of `queue` into frames [from, to) of their stems and bus,
// in order of time: each call adds the frames before `end`, going on from
// where the last call stopped, so that a caller can work on those frames
// while they are still in the cache. However the calls cut the stretch, the
// sums are those of one call over all of it.
class SoundAdder {
public:
    SoundAdder(std::span<const BoundSound> queue, uint64_t from, uint64_t to);
    ~SoundAdder();
    void add_until(uint64_t end);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Adds every sound into frames [0, frames). The loop is cut into stretches
// of time when `run` has several threads to share them.
void add_sounds(std::span<const BoundSound> queue, uint64_t frames, const PieceRunner& run);

}  // namespace korva
