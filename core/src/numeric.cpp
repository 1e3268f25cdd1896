#include "numeric.hpp"

#include <cmath>

namespace korva {

float note_hz(float note) { return 440.0f * exp2f((note - 69.0f) / 12.0f); }

}  // namespace korva
