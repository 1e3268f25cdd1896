#pragma once
// The loop's notes as the plug-in sends them: the note record read in General
// MIDI exactly as the MIDI file reads it, laid out as one flat list of
// note-ons and note-offs by loop frame, and the keys sounding at the moment.
#include <array>
#include <cstdint>
#include <vector>

#include "korva/note_record.hpp"
#include "loop.hpp"

namespace korva::plugin {

// Built off the audio thread, with the loop: every note-on at its start
// frame and its note-off at its end; an end at the loop end is placed at
// frame 0, where it ends the note just before the loop strikes again. By
// frame, note-offs first within a frame.
std::vector<LoopNoteEvent> loop_note_events(const NoteRecord& notes, uint64_t frames);

// One flag per key of every channel: the output strikes a key of a channel
// only while it is silent (the MIDI reading guarantees it), so this is all
// the bookkeeping the output needs, and it never grows.
class SoundingNotes {
public:
    bool any() const { return count_ > 0; }
    bool sounding(uint8_t channel, uint8_t key) const { return flags_[index(channel, key)]; }
    void strike(uint8_t channel, uint8_t key) {
        bool& f = flags_[index(channel, key)];
        if (!f) ++count_;
        f = true;
    }
    void end(uint8_t channel, uint8_t key) {
        bool& f = flags_[index(channel, key)];
        if (f) --count_;
        f = false;
    }
    // Ends every sounding key, in channel and key order, telling `ended` each.
    template <typename Ended>
    void end_all(Ended&& ended) {
        for (size_t i = 0; i < flags_.size() && count_ > 0; ++i) {
            if (!flags_[i]) continue;
            flags_[i] = false;
            --count_;
            ended(static_cast<uint8_t>(i / KEYS), static_cast<uint8_t>(i % KEYS));
        }
    }

private:
    static constexpr size_t CHANNELS = 16;
    static constexpr size_t KEYS = 128;
    static size_t index(uint8_t channel, uint8_t key) { return (channel % CHANNELS) * KEYS + key % KEYS; }
    std::array<bool, CHANNELS * KEYS> flags_{};
    uint32_t count_ = 0;
};

}  // namespace korva::plugin
