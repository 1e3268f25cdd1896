#pragma once
// The mix's values: the four stems summed per value in the order Drums, Bass,
// Music, Voice. Normal values of opposite signs may sum to below FLT_MIN:
// flushed, as the plug-in's main output is.
#include <cstddef>
#include <span>

#include "korva/mix.hpp"
#include "korva/stems.hpp"
#include "korva/subnormal.hpp"

namespace korva::cli {

// The values from `start` on, as many as `out` holds.
inline void mix_values(const Stems& stems, size_t start, std::span<float> out) {
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t k = start + i;
        out[i] = flush_subnormal(mix_sum(stems[DRUMS][k], stems[BASS][k], stems[MUSIC][k], stems[VOICE][k]));
    }
}

}  // namespace korva::cli
