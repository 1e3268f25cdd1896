#pragma once
// A loop's four stems, in the order of STEM_NAMES: interleaved stereo, two
// floats a frame.
#include <array>
#include <vector>

#include "korva/product.hpp"

namespace korva {

using Stems = std::array<std::vector<float>, STEM_COUNT>;

}  // namespace korva
