#pragma once
// The drawn velocity of a played hit or note: one draw, in [0.94, 1.06).
#include "compose/random.hpp"

namespace korva {

inline float velocity(Random& r) { return (r.next_unit() - 0.5f) * 0.12f + 1.0f; }

}  // namespace korva
