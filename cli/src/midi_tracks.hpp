#pragma once
// beat.mid's content: a conductor track with the tempo, 4/4 and the key,
// then one named track per instrument; every track ends at the end of the
// 24th bar, so the file loops like the audio. Written as a Standard MIDI
// File, format 1, by smf_bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "korva/generator.hpp"

namespace korva::cli {

inline constexpr uint32_t TICKS_PER_QUARTER = 960;
inline constexpr uint32_t LOOP_TICKS = static_cast<uint32_t>(BARS) * 4 * TICKS_PER_QUARTER;

// The file's tempo: microseconds per quarter note, rounded.
uint32_t quarter_microseconds(float tempo);
// The tick nearest the time of `frame` at that tempo.
uint32_t frame_tick(uint64_t frame, float sample_rate, uint32_t quarter_us);

struct MidiEvent {
    uint32_t tick;
    std::vector<uint8_t> bytes;  // a channel message or a meta event, whole
};

// A track: its name (at tick 0), its events in tick order, its end at LOOP_TICKS.
struct MidiTrack {
    std::string name;
    std::vector<MidiEvent> events;
};

// The tracks of `loop` (made with Notes::yes) rendered at `sample_rate`;
// `title` names the conductor track.
std::vector<MidiTrack> midi_tracks(const RenderedLoop& loop, float sample_rate, const std::string& title);

}  // namespace korva::cli
