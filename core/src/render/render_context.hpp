#pragma once
// The working record of one make call: everything the parts write into.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "compose/random.hpp"
#include "korva/bank.hpp"
#include "korva/note_record.hpp"
#include "korva/pieces.hpp"
#include "korva/product.hpp"
#include "korva/stems.hpp"
#include "render/sound_queue.hpp"

namespace korva {

// When the stems and the bus are zeroed: at once, or a stretch at a time
// just before its sounds are added (see zero_to).
enum class Zeroing : bool { at_once, as_filled };

struct RenderContext {
    // The stems and the bus are made zeroed, one piece of `run` each: the
    // first touch of fresh memory costs about as much as filling it. As
    // filled, they only get their room here. The stems take over the
    // buffers of `room` (a loop done with, handed back) where those are
    // large enough: memory filled again instead of asked anew of the system,
    // whose fresh pages it must first clear.
    RenderContext(const Bank& bank, uint64_t frames, float sample_rate, float seconds_per_beat, float swing,
                  uint32_t random_state, const PieceRunner& run = {}, Zeroing zeroing = Zeroing::at_once,
                  Stems* room = nullptr);

    // As filled, the stems and the bus then hold at least the frames before
    // `frame`, those new to them zeroed; at once, nothing changes. A
    // stretch's zeros (and the kernel's first touch of their pages) are then
    // still in the cache when its sounds are added, where zeros made at the
    // start went back to memory long before. Only queued sounds may wait
    // for them.
    void zero_to(uint64_t frame);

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
    Zeroing zeroing;

    // While true, sounds wait in `queue` for add_queued_sounds (see
    // sound_queue.hpp) instead of adding at once.
    bool queue_sounds = false;
    std::vector<PendingSound> queue;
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
