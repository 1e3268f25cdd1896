#pragma once
// The voice arrangement of every style: which chops of the loop's chop order
// and which choir chords sound in which bars. One table per style, its rows
// in the order they sound within a bar.
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "styles.hpp"

namespace korva {

// Song sections as a set.
enum Section : uint8_t {
    INTRO = 1,     // bars 0-3
    VERSE = 2,     // bars 4-11
    HOOK = 4,      // bars 12-19
    LATE = 8,      // bars 20-23: the last drum bars and the outro
    ANY_SECTION = INTRO | VERSE | HOOK | LATE,
};

// Bars by their place in a four-bar phrase, as a set of b mod 4.
enum PhraseBars : uint8_t {
    EVERY_BAR = 0b1111,
    EVEN_BARS = 0b0101,
    ODD_BARS = 0b1010,
    THIRD_BAR = 0b0100,   // b mod 4 = 2
    FOURTH_BAR = 0b1000,  // b mod 4 = 3
};

struct BarSet {
    uint8_t sections = ANY_SECTION;
    uint8_t phrase = EVERY_BAR;
};

// Which entry of the chop order a chop takes.
enum class ChopPick : uint8_t {
    bar,           // b: a new chop every bar, repeating every four
    next_bar,      // b + 1
    half_bar,      // b / 2: a new chop every two bars, through all four in eight
    first_entry,   // always order[0]
    second_entry,  // always order[1]
};

// A chop in the loop's key, optionally an octave up or down.
struct ChopCall {
    ChopPick pick;
    int8_t octave;              // shift T + 12 x octave
    std::optional<float> step;  // grid step of the start; none: the bar start
    float beats;                // longest length in beats
    float gain, pan, send, cutoff_hz;
};

// A choir chord on the bar's voicing.
struct OohCall {
    float level, shift, send;
};

struct VoiceCall {
    BarSet when;
    std::variant<ChopCall, OohCall> call;
};

struct VoiceArrangement {
    std::span<const VoiceCall> calls;
    // Even verse bars stay silent when the loop's voice draw is below this.
    float sparse_verse_below = 0.0f;
};

const VoiceArrangement& voice_arrangement(StyleId style);

}  // namespace korva
