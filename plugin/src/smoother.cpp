#include "smoother.hpp"

#include <algorithm>
#include <cmath>

namespace korva::plugin {

void LinearSmoother::reset(float value) {
    current_ = value;
    target_ = value;
    step_size_ = 0.0f;
    steps_left_ = 0;
}

void LinearSmoother::set_target(float sample_rate, float target) {
    target_ = target;
    const uint32_t steps =
        static_cast<uint32_t>(std::clamp(std::round(sample_rate * ramp_ms_ / 1000.0f), 0.0f, 4294967040.0f));
    if (steps == 0) {
        current_ = target;
        steps_left_ = 0;
        return;
    }
    steps_left_ = steps;
    step_size_ = (target_ - current_) / static_cast<float>(steps);
}

float LinearSmoother::next() {
    if (steps_left_ > 1) {
        current_ += step_size_;
        --steps_left_;
    } else if (steps_left_ == 1) {
        current_ = target_;
        steps_left_ = 0;
    }
    return current_;
}

}  // namespace korva::plugin
