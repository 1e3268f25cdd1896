#pragma once
// The 32-bit float WAV of the renderer and of the plug-ins' drag out, made
// without a sound library (Debian has none for Windows), byte for byte as
// libsndfile writes it without a peak chunk: RIFF, "fmt " of 16 bytes (IEEE
// float), "fact" with the frame count, "PAD " of 24 zero bytes, so that the
// samples start at byte 88, then "data" with the values little-endian.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korva::cli {

inline constexpr size_t FLOAT_WAV_HEADER = 88;

// The bytes before the samples of a file of `frames` frames.
std::array<uint8_t, FLOAT_WAV_HEADER> float_wav_header(int channels, uint32_t rate, uint64_t frames);

// The samples as the file stores them.
std::span<const uint8_t> float_wav_bytes(std::span<const float> interleaved);

}  // namespace korva::cli
