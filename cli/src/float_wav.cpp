#include "float_wav.hpp"

#include <bit>
#include <cstring>

namespace korva::cli {

static_assert(std::endian::native == std::endian::little, "the samples are stored as they lie in memory");

namespace {

void put16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* at, uint32_t v) {
    put16(at, v);
    put16(at + 2, v >> 16);
}

}  // namespace

std::array<uint8_t, FLOAT_WAV_HEADER> float_wav_header(int channels, uint32_t rate, uint64_t frames) {
    const uint32_t frame_bytes = static_cast<uint32_t>(channels) * 4;
    // Sizes past 4 GB wrap, as a plain RIFF header can hold no more.
    const auto data = static_cast<uint32_t>(frames * frame_bytes);
    std::array<uint8_t, FLOAT_WAV_HEADER> h{};
    uint8_t* p = h.data();
    std::memcpy(p, "RIFF", 4);
    put32(p + 4, static_cast<uint32_t>(FLOAT_WAV_HEADER - 8 + data));
    std::memcpy(p + 8, "WAVEfmt ", 8);
    put32(p + 16, 16);
    put16(p + 20, 3);  // IEEE float
    put16(p + 22, static_cast<uint32_t>(channels));
    put32(p + 24, rate);
    put32(p + 28, rate * frame_bytes);
    put16(p + 32, frame_bytes);
    put16(p + 34, 32);
    std::memcpy(p + 36, "fact", 4);
    put32(p + 40, 4);
    put32(p + 44, static_cast<uint32_t>(frames));
    std::memcpy(p + 48, "PAD ", 4);
    put32(p + 52, 24);
    std::memcpy(p + 80, "data", 4);
    put32(p + 84, data);
    return h;
}

std::span<const uint8_t> float_wav_bytes(std::span<const float> interleaved) {
    return {reinterpret_cast<const uint8_t*>(interleaved.data()), interleaved.size_bytes()};
}

}  // namespace korva::cli
