#pragma once
// The timing grid: sixteenth steps, sixteen to a bar, odd steps swung late.
#include <cstdint>

#include "compose/composer.hpp"

namespace korva {

// Output frame of step s (may be fractional or beyond 16) of bar b.
uint64_t step_frame(const Composer& ctx, uint64_t b, float s);
// Output frame of the start of bar b, without swing.
uint64_t bar_start(const Composer& ctx, uint64_t b);

}  // namespace korva
