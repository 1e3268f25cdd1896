#pragma once
// The generator's one random stream: a 32-bit xorshift. Every draw advances the
// state by exactly one step, so the order of draws decides the whole loop.
#include <algorithm>
#include <cstdint>

#include "korva/numeric.hpp"

namespace korva {

struct Random {
    uint32_t state = 1;

    uint32_t next_u32() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // [0, 1) from the top 24 bits; the integer converts exactly.
    float next_unit() { return static_cast<float>(next_u32() >> 8) * 5.9604644775390625e-08f; }
    uint64_t next_index(uint64_t n) {
        const float p = next_unit() * static_cast<float>(n);
        return sat_u64(p) % std::max<uint64_t>(n, 1);
    }
    uint64_t next_coin() { return sat_u64(next_unit() * 2.0f); }
};

}  // namespace korva
