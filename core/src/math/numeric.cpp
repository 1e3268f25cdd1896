#include "korva/numeric.hpp"

#include <cstring>

#include "korva/cr_math.hpp"
#include "simd/vec.hpp"

namespace korva {

void frame_numbers(uint64_t first, size_t count, float* out) {
    size_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const int k = static_cast<int>(first + j);
        const simd::Floats<4> x = __builtin_convertvector((simd::Ints<4>{k, k + 1, k + 2, k + 3}), simd::Floats<4>);
        std::memcpy(out + j, &x, sizeof x);
    }
    for (; j < count; ++j) out[j] = static_cast<float>(first + j);
}

float note_hz(float note) { return 440.0f * math::exp2((note - 69.0f) / 12.0f); }

}  // namespace korva
