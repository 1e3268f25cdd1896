#pragma once
// mix.wav: the sum of the four stems, written without a fifth full-length buffer.
#include <cstdint>

#include "korva/stems.hpp"
#include "wav_writer.hpp"

namespace korva::cli {

// The four stems summed per value in the order Drums, Bass, Music, Voice, as a
// stereo file in `encoding`.
void write_mix(OutputFile& file, const Stems& stems, uint32_t rate, const Encoding& encoding = {},
               const BetweenBlocks& between = {});

}  // namespace korva::cli
