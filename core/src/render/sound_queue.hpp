#pragma once
// The sounds the bars ask for, waiting to be added into the stems. While a
// loop's bars are made, every sound is only worked out and queued; once the
// last bar is made, the queue is added in stretches of time that may run side
// by side. Within a stretch every sound adds in the order it was asked for,
// so every sample receives its additions in that order.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>

namespace korva {

struct PieceRunner;
struct RenderContext;

// A placement of a recorded sound (see place.hpp): the source stretch, the
// resampling step, the frames it may fill, its shaping, and where it adds to.
struct PendingPlacement {
    const float* source;
    uint64_t length;   // samples of the source stretch
    uint64_t start;    // loop frame of its first frame
    uint64_t limit;    // frames before the placement's own length or the loop's end
    uint64_t planned;  // the placement's own length, which the fade counts down
    double step;
    float fade, left, right, send;
    float a;  // low-pass coefficient; unused without the low-pass
    bool lowpass;
    float* out;  // the stem at the start frame
    float* bus;  // the send bus at the start frame
};

// A note of the saw voice (see shaping/saw_voice.hpp), its start phases drawn.
struct SawNote {
    float* out;  // the stem at the start frame
    float* bus;  // the send bus at the start frame
    uint64_t start;
    uint64_t count;  // frames before the note's end or the loop's end
    uint64_t n;      // the note's own length
    std::array<float, 5> phase, inc;
    float level, cutoff, sweep, width, send, sample_rate;
};

// A note of the sub voice (see shaping/sub_voice.hpp).
struct SubNote {
    float* out;  // the Bass stem at the start frame
    uint64_t start;
    uint64_t count;  // frames before the note's end or the loop's end
    uint64_t n;      // the note's own length
    float f0, seconds, level, drive, sample_rate;
};

using PendingSound = std::variant<PendingPlacement, SawNote, SubNote>;

// Queues the sound while ctx.queue_sounds is on; adds it now otherwise.
void add_sound(RenderContext& ctx, const PendingSound& sound);

// Adds the sounds of `queue` into frames [from, to) of their stems and bus,
// in order of time: each call adds the frames before `end`, going on from
// where the last call stopped, so that a caller can work on those frames
// while they are still in the cache. However the calls cut the stretch, the
// sums are those of one call over all of it.
class SoundAdder {
public:
    SoundAdder(std::span<const PendingSound> queue, uint64_t from, uint64_t to);
    ~SoundAdder();
    void add_until(uint64_t end);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Adds every queued sound and empties the queue. The loop is cut into
// stretches of time when `run` has several threads to share them.
void add_queued_sounds(RenderContext& ctx, const PieceRunner& run);

}  // namespace korva
