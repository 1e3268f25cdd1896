#include "render_context.hpp"

namespace korva {

RenderContext::RenderContext(const Bank& bank_in, uint64_t frames_in, float sample_rate_in,
                             float seconds_per_beat_in, float swing_in, uint32_t random_state)
    : bank(&bank_in),
      frames(frames_in),
      sample_rate(sample_rate_in),
      random{random_state},
      seconds_per_beat(seconds_per_beat_in),
      swing(swing_in) {
    for (auto& stem : stems) stem.assign(2 * frames, 0.0f);
    send.assign(2 * frames, 0.0f);
}

}  // namespace korva
