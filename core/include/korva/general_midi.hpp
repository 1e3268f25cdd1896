#pragma once
// How the loop's notes read in General MIDI: a channel, a program or drum key,
// a velocity, and a track name per instrument. The MIDI file and any live
// note output read them here, so both speak alike.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "korva/note_record.hpp"

namespace korva {

inline constexpr uint8_t DRUM_CHANNEL = 9;  // channel 10, counted from 1

struct MidiVoice {
    uint8_t channel;  // 0-15; DRUM_CHANNEL for the drum kit
    uint8_t program;  // General MIDI program 0-127 (unused on the drum channel)
    std::string_view track_name;
};

MidiVoice midi_voice(Instrument instrument);
// The key a note plays: its drum key on the drum channel, otherwise its note
// rounded to the nearest key.
uint8_t midi_key(const Note& note);
// 1-127 from a linear gain: 127 x sqrt(gain), rounded, so that a synth that
// plays velocity v at (v/127)^2 of full level plays the gain back.
uint8_t midi_velocity(float gain);
// One note as MIDI plays it: a key of a channel from `on` to `off` (off > on),
// counted in whatever unit the caller times in (frames, ticks).
struct MidiNote {
    size_t source;  // index in the record of the note it plays
    uint64_t on;
    uint64_t off;
    uint8_t channel;
    uint8_t key;
    uint8_t velocity;
};

// The record's notes as MIDI plays them, in record order, over a loop of
// `span` units (at least 1), `time` taking a frame to a unit. One key of one
// channel sounds once at a time: a note struck while the same key still
// sounds ends the earlier one, and two struck at the same time (the choir's
// two layers) become one, the longer and louder.
std::vector<MidiNote> midi_notes(const NoteRecord& notes, uint64_t span,
                                 const std::function<uint64_t(uint64_t frame)>& time);

// Sharps (above 0) or flats (below 0) of a minor key's signature, its tonic
// given as a pitch class (0 = C) and spelled as NOTE_NAMES spells it.
int8_t minor_key_fifths(size_t tonic);

}  // namespace korva
