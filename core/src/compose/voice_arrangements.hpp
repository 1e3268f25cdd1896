#pragma once
// The voice arrangement of every style: which chops of the loop's chop order
// and which choir chords sound in which bars. One table per style, its rows
// in the order they sound within a bar.
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "korva/song.hpp"
#include "korva/styles.hpp"

namespace korva {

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
    Bars when;
    std::variant<ChopCall, OohCall> call;
};

struct VoiceArrangement {
    std::span<const VoiceCall> calls;
    // Even verse bars stay silent when the loop's voice draw is below this.
    float sparse_verse_below = 0.0f;
};

const VoiceArrangement& voice_arrangement(StyleId style);

}  // namespace korva
