#include "numeric.hpp"

#include "math/cr_math.hpp"

namespace korva {

// Twelve notes double the frequency: 69 gives 440 Hz, 81 gives 440 * 2^1 = 880.
float note_hz(float note) { return 440.0f * math::exp2((note - 69.0f) / 12.0f); }

}  // namespace korva
