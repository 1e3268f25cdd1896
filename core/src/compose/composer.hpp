#pragma once
// The working record of one composing: what every part reads and where it
// queues its sounds.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "compose/random.hpp"
#include "compose/score.hpp"
#include "korva/bank.hpp"
#include "korva/note_record.hpp"

namespace korva {

struct Composer {
    Composer(const Bank& bank, uint64_t frames, float sample_rate, float seconds_per_beat, float swing,
             uint32_t random_state)
        : bank(&bank),
          frames(frames),
          sample_rate(sample_rate),
          random{random_state},
          seconds_per_beat(seconds_per_beat),
          swing(swing) {}

    const Bank* bank;  // its recordings' names, pitches and stretches; never its samples
    uint64_t frames;
    float sample_rate;
    Random random;
    float seconds_per_beat;
    float swing;
    std::vector<QueuedSound> queue;     // every sound asked for, in that order
    std::vector<uint64_t> kick_frames;  // start frame of every kick, in placement order
    NoteRecord* notes = nullptr;        // when set, every sound started is noted here
};

// Notes a sound of `planned` frames from `start` when the loop's notes are
// recorded; cut at the loop end, and left out if nothing of it sounds.
void record_sound(Composer& ctx, Instrument instrument, uint64_t stem, uint64_t start, uint64_t planned,
                  std::optional<float> note, float gain, float pan);

inline void note_sound(Composer& ctx, Instrument instrument, uint64_t stem, uint64_t start, uint64_t planned,
                       std::optional<float> note, float gain, float pan) {
    if (ctx.notes != nullptr) record_sound(ctx, instrument, stem, start, planned, note, gain, pan);
}
// The same for a sound of the bank, by its name.
inline void note_sound(Composer& ctx, std::string_view name, uint64_t stem, uint64_t start, uint64_t planned,
                       std::optional<float> note, float gain, float pan) {
    if (ctx.notes != nullptr) record_sound(ctx, instrument_named(name), stem, start, planned, note, gain, pan);
}

}  // namespace korva
