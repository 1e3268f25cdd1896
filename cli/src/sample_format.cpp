#include "sample_format.hpp"

#include <sndfile.h>

#include <bit>
#include <cmath>

#include "shown_text.hpp"
#include "usage_error.hpp"

namespace korva::cli {

const std::array<FormatRow, 5> FORMATS = {{
    {SampleFormat::wav_float, "wav-float", "wav", 0, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {SampleFormat::wav24, "wav24", "wav", 24, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
    {SampleFormat::wav16, "wav16", "wav", 16, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {SampleFormat::flac24, "flac24", "flac", 24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    {SampleFormat::flac16, "flac16", "flac", 16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
}};

const FormatRow& format_row(SampleFormat format) { return FORMATS[static_cast<size_t>(format)]; }

SampleFormat parse_format(const std::string& text) {
    std::string names;
    for (const FormatRow& row : FORMATS) {
        if (text == row.name) return row.format;
        names += (names.empty() ? "" : ", ") + std::string(row.name);
    }
    throw UsageError("unknown format " + quoted_input(text) + ": use " + names);
}

bool parse_dither(const std::string& text) {
    if (text == "triangular") return true;
    if (text == "none") return false;
    throw UsageError("unknown dither " + quoted_input(text) + ": use triangular or none");
}

namespace {

// splitmix64: a full-period 64-bit sequence whose every output is well mixed.
uint64_t mix64(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

double DitherNoise::next() {
    // Two 32-bit uniform draws from one output; their difference is exact in a double.
    const uint64_t r = mix64(state_);
    const auto a = static_cast<double>(r >> 32), b = static_cast<double>(r & 0xFFFFFFFFu);
    return (a - b) * 0x1p-32;
}

uint64_t dither_seed(uint64_t style, uint32_t beat, float tempo, uint32_t rate, uint32_t file) {
    const auto tempo_bits = std::bit_cast<uint32_t>(tempo);
    uint64_t state = 0x4B6F7276614C7544ull;  // a fixed start
    uint64_t seed = 0;
    for (uint64_t part : {style, uint64_t{beat}, uint64_t{tempo_bits}, uint64_t{rate}, uint64_t{file}}) {
        state ^= part;
        seed = mix64(state);
        state = seed;
    }
    return seed;
}

void to_integers(std::span<const float> in, int bits, DitherNoise* noise, std::span<int32_t> out) {
    const double scale = std::ldexp(1.0, bits - 1);
    const double lo = -scale, hi = scale - 1.0;
    const int shift = 32 - bits;
    // Adding and taking away 1.5 x 2^52 leaves a double of magnitude up to 2^51
    // rounded to a whole number, to nearest with ties to even, in two plain
    // additions that vectorise; clipping first keeps it within that range
    // (the limits are whole, so clipping and rounding may come in either order).
    constexpr double ROUND = 0x1.8p52;
    const auto store = [&](size_t i, double v) {
        v = v < lo ? lo : v > hi ? hi : v == v ? v : 0.0;
        v = (v + ROUND) - ROUND;
        out[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(v)) << shift);
    };
    if (noise) {
        for (size_t i = 0; i < in.size(); ++i) store(i, static_cast<double>(in[i]) * scale + noise->next());
    } else {
        for (size_t i = 0; i < in.size(); ++i) store(i, static_cast<double>(in[i]) * scale);
    }
}

}  // namespace korva::cli
