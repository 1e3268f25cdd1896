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

// Eight floats side by side, for the forms chosen at run time where the
// processor has AVX2; the helpers on them are only ever inlined into those.
typedef float Lanes8 __attribute__((vector_size(32)));

// Rows become columns: r[i][l] = r[l][i] afterwards.
[[gnu::always_inline]] inline void transpose8(Lanes8 (&r)[8]) {
    Lanes8 t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        r[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Whether any lane of a comparison's result is true.
inline bool any(Ints m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }

}  // namespace korva
