#include "compose/grid.hpp"

#include <cmath>

namespace korva {

uint64_t step_frame(const Composer& ctx, uint64_t b, float s) {
    const int64_t whole = static_cast<int64_t>(floorf(s));
    const float off = (whole & 1) != 0 ? 2.0f * (ctx.swing - 0.5f) : 0.0f;
    const float pos = (s + static_cast<float>(16 * b)) + off;
    return sat_u64(pos * ctx.seconds_per_beat * 0.25f * ctx.sample_rate);
}

uint64_t bar_start(const Composer& ctx, uint64_t b) {
    return sat_u64(static_cast<float>(16 * b) * ctx.seconds_per_beat * 0.25f * ctx.sample_rate);
}

}  // namespace korva
