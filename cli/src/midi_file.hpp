#pragma once
// beat.mid: the loop's notes as a Standard MIDI File, format 1, written
// through libsmf. A conductor track with the tempo, 4/4 and the key, then one
// named track per instrument; every track ends at the end of the 24th bar, so
// the file loops like the audio.
#include <cstdint>
#include <filesystem>
#include <string>

#include "generator.hpp"

namespace korva::cli {

inline constexpr uint32_t TICKS_PER_QUARTER = 960;
inline constexpr uint32_t LOOP_TICKS = static_cast<uint32_t>(BARS) * 4 * TICKS_PER_QUARTER;

// The file's tempo: microseconds per quarter note, rounded.
uint32_t quarter_microseconds(float tempo);
// The tick nearest the time of `frame` at that tempo.
uint32_t frame_tick(uint64_t frame, float sample_rate, uint32_t quarter_us);

// Writes the notes of `loop` (made with Notes::yes) rendered at `sample_rate`;
// `title` names the conductor track. Throws WriteError naming `shown` (by
// default the path itself) if the file cannot be made.
void write_midi(const std::filesystem::path& path, const RenderedLoop& loop, float sample_rate,
                const std::string& title, const std::filesystem::path& shown = {});

}  // namespace korva::cli
