#pragma once
// A Standard MIDI File, format 1, made without a MIDI library (Debian has
// none for Windows), byte for byte as libsmf saves the same tracks: no
// running status, lengths and delta times as variable-length numbers.
#include <cstdint>
#include <vector>

#include "midi_tracks.hpp"

namespace korva::cli {

std::vector<uint8_t> smf_bytes(const std::vector<MidiTrack>& tracks);

}  // namespace korva::cli
