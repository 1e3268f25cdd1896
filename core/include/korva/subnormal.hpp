#pragma once
// No sample below the smallest normal float (FLT_MIN, some 760 dB below full
// scale) leaves the instrument: each becomes a zero of its own sign. Such
// values cost many times an ordinary one wherever they are read without
// flush-to-zero, and a host that flushes its buses would no longer see the
// bits we wrote. The flush is a step of its own, after the arithmetic: the
// filters and the reverb compute exactly as they would without it.
#include <bit>
#include <cstdint>
#include <span>

namespace korva {

// Bit operations only, no branch: cheap enough for the audio thread.
inline float flush_subnormal(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const uint32_t normal = 0u - static_cast<uint32_t>((bits & 0x7fffffffu) >= 0x00800000u);
    return std::bit_cast<float>(bits & (normal | 0x80000000u));
}

// flush_subnormal on every sample; the vector forms give the same bits.
void flush_subnormals(std::span<float> samples);

}  // namespace korva
