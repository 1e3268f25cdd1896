#pragma once
// The one conversion from a time or count in floating point to a frame count:
// truncation toward zero, negative and NaN give 0, values of 2^64 or more give
// the largest count.
#include <cstddef>
#include <cstdint>
#include <limits>

namespace korva {

inline uint64_t sat_u64(float x) {
    if (!(x > 0.0f)) return 0;  // negative, zero and NaN
    if (x >= 18446744073709551616.0f) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(x);
}

inline uint64_t sat_u64(double x) {
    if (!(x > 0.0)) return 0;
    if (x >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(x);
}

// out[j] = float(first + j) for j < count, four at a time. Frame numbers of
// a loop fit an int, and an int becomes the same float as the frame number.
void frame_numbers(uint64_t first, size_t count, float* out);

// MIDI note number to frequency in Hz, in single precision.
float note_hz(float note);

}  // namespace korva
