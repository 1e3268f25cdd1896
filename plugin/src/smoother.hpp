#pragma once
// The ramp a stem gain takes towards a new value, so that a level change
// never clicks.
#include <cstdint>

namespace korva::plugin {

// Straight-line ramp in the linear domain: sample rate x ramp_ms / 1000 steps
// (rounded), the last step landing exactly on the target. Audio thread only.
class LinearSmoother {
public:
    explicit LinearSmoother(float value = 0.0f, float ramp_ms = 0.0f)
        : current_(value), target_(value), ramp_ms_(ramp_ms) {}
    // Jumps to a value with no ramp.
    void reset(float value);
    // Starts a new ramp from the value reached towards `target`.
    void set_target(float sample_rate, float target);
    // The next smoothed value; call once per sample.
    float next();
    float current() const { return current_; }
    float target() const { return target_; }
    uint32_t steps_left() const { return steps_left_; }

private:
    float current_;
    float target_;
    float ramp_ms_;
    float step_size_ = 0.0f;
    uint32_t steps_left_ = 0;
};

}  // namespace korva::plugin
