#pragma once
// Four floats side by side in one of the vector registers every x86-64
// processor has (SSE2). Each lane's arithmetic is the same as if it ran
// alone, so a loop over lanes gives the bits of a loop over values.
#include <cstring>

namespace korva {

typedef float Lanes __attribute__((vector_size(16)));
typedef int Ints __attribute__((vector_size(16)));

inline Lanes load(const float* x) {
    Lanes v;
    std::memcpy(&v, x, sizeof v);
    return v;
}
inline void store(float* x, Lanes v) { std::memcpy(x, &v, sizeof v); }

// std::min(x, 1.0f) in every lane.
inline Lanes min_one(Lanes x) { return 1.0f < x ? Lanes{1.0f, 1.0f, 1.0f, 1.0f} : x; }

// Whether any lane of a comparison's result is true.
inline bool any(Ints m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }

}  // namespace korva
