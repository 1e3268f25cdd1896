#pragma once
// What each index line is recorded from: one row per pitched instrument, one
// per drum hit, one per sung chop phrase.
#include <optional>
#include <span>
#include <string_view>

#include "render.hpp"

namespace bank_tool {

// A pitched instrument: each of its lines plays the listed pitch's nearest key.
struct Instrument {
    std::string_view name;
    Voice voice;
    int velocity;
    double release;  // seconds before the sound's end that the key is let go
    // The stretch the pitch is measured on, in seconds from the attack.
    double measure_from;
    double measure_to;
    // Bowed and held: the note swells in under the bow, so it may take longer
    // than a struck or blown one to start sounding.
    bool slow_attack = false;
    // Semitones between the key played and the listed pitch, for a preset
    // whose main stop sounds below its key.
    int key_above = 0;
    // Whether the stop an octave below the listed pitch is taken out.
    bool drop_sub_octave = false;
};

// An unpitched hit, for the index line `line` (1-based).
struct Hit {
    int line;
    std::string_view name;
    Voice voice;
    int key;
    int velocity;
};

// The long 808-style bass drum: the 808 kit's kick for the click, over the
// soundfont's sine wave falling into its note and dying away slowly.
struct Boom {
    int line;
    Voice click_voice;
    int click_key;
    float click_level;
    Voice tone_voice;
    int tone_key;
    double drop_semitones;  // the tone starts this much higher ...
    double drop_seconds;    // ... and falls to its key in this time
    double decay_seconds;   // time constant of the tone's exponential decay
};

// A short legato phrase in E; the last note (always E4) lasts to the end.
struct PhraseNote {
    int key;
    double seconds;
};
struct Phrase {
    int line;
    std::span<const PhraseNote> notes;
};

std::optional<Instrument> instrument(std::string_view name);
// The key played for index line `line` when it is not the nearest one: where
// the nearest key's sample has a split fundamental (it beats between two
// pitches, or sits apart from the sample's own harmonics, as when the two
// sides of a stereo sample disagree) or where it speaks late, a neighbouring
// key from another sample is shifted onto the pitch instead.
std::optional<int> played_key(int line);
std::optional<Hit> hit(int line);
std::optional<Phrase> phrase(int line);
std::optional<Boom> boom(int line);
Voice chop_voice();
int chop_velocity();

}  // namespace bank_tool
