#include "mix.hpp"

#include <cmath>

namespace korva {

float mix_peak(const Stems& stems) {
    float peak = 0.000001f;
    const size_t n = stems[DRUMS].size();
    for (size_t i = 0; i < n; ++i) {
        // The sign of a zero sum does not matter here: only |s| is read.
        const float s = mix_sum(stems[DRUMS][i], stems[BASS][i], stems[MUSIC][i], stems[VOICE][i]);
        const float a = std::fabs(s);
        if (a > peak) peak = a;  // NaN leaves the peak as it was
    }
    return peak;
}

void scale_to_mix_peak(Stems& stems) {
    const float scale = MIX_PEAK / mix_peak(stems);
    for (auto& stem : stems)
        for (float& v : stem) v *= scale;
}

}  // namespace korva
