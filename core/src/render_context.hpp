#pragma once
// The working record of one make call: everything the parts write into.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bank.hpp"
#include "note_record.hpp"
#include "product.hpp"
#include "random.hpp"

namespace korva {

using Stems = std::array<std::vector<float>, STEM_COUNT>;

// A placement of a recorded sound, worked out and waiting to be added (see
// place.hpp): the source stretch, the resampling step, the frames it may
// fill, its shaping, and where it adds to.
struct PendingPlacement {
    const float* source;
    uint64_t length;   // samples of the source stretch
    uint64_t limit;    // frames before the placement's own length or the loop's end
    uint64_t planned;  // the placement's own length, which the fade counts down
    double step;
    float fade, left, right, send;
    float a;  // low-pass coefficient; unused without the low-pass
    bool lowpass;
    float* out;  // the stem at the start frame
    float* bus;  // the send bus at the start frame
};

struct RenderContext {
    RenderContext(const Bank& bank, uint64_t frames, float sample_rate, float seconds_per_beat, float swing,
                  uint32_t random_state);

    Stems stems;                        // interleaved stereo, 2 x frames each
    std::vector<float> send;            // reverb send bus, laid out like a stem
    std::vector<uint64_t> kick_frames;  // start frame of every kick, in placement order
    const Bank* bank;
    uint64_t frames;
    float sample_rate;
    Random random;
    float seconds_per_beat;
    float swing;
    NoteRecord* notes = nullptr;  // when set, every sound started is noted here

    // While true, placements wait in `pending` and are added by
    // flush_placements, in the order they were asked for.
    bool batch_placements = false;
    std::vector<PendingPlacement> pending;
    std::vector<float> placement_scratch;
};

// Notes a sound of `planned` frames from `start` when the loop's notes are
// recorded; cut at the loop end, and left out if nothing of it sounds.
void record_sound(RenderContext& ctx, Instrument instrument, uint64_t stem, uint64_t start, uint64_t planned,
                  std::optional<float> note, float gain, float pan);

inline void note_sound(RenderContext& ctx, Instrument instrument, uint64_t stem, uint64_t start, uint64_t planned,
                       std::optional<float> note, float gain, float pan) {
    if (ctx.notes != nullptr) record_sound(ctx, instrument, stem, start, planned, note, gain, pan);
}
// The same for a sound of the bank, by its name.
inline void note_sound(RenderContext& ctx, std::string_view name, uint64_t stem, uint64_t start, uint64_t planned,
                       std::optional<float> note, float gain, float pan) {
    if (ctx.notes != nullptr) record_sound(ctx, instrument_named(name), stem, start, planned, note, gain, pan);
}

}  // namespace korva
