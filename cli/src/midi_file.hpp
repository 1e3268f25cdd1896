#pragma once
// beat.mid (see midi_tracks) written as a Standard MIDI File (smf_bytes).
#include <filesystem>
#include <string>

#include "midi_tracks.hpp"

namespace korva::cli {

// Writes the notes of `loop` (made with Notes::yes) rendered at `sample_rate`;
// `title` names the conductor track. Throws WriteError naming `shown` (by
// default the path itself) if the file cannot be made.
void write_midi(const std::filesystem::path& path, const RenderedLoop& loop, float sample_rate,
                const std::string& title, const std::filesystem::path& shown = {});

}  // namespace korva::cli
