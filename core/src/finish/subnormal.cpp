#include "korva/subnormal.hpp"

#include <cstring>

#include "simd/dispatch.hpp"
#include "simd/vec.hpp"

namespace korva {

namespace {

// W samples at a time as integers: each lane keeps its bits where the
// magnitude is at least FLT_MIN, otherwise only its sign. Lane by lane the
// same as flush_subnormal, so every width gives the same bits.
struct Flush {
    template <int W>
    [[gnu::always_inline]] static inline void run(float* x, size_t n) {
        using Bits = simd::Ints<W>;
        size_t i = 0;
        for (; i + W <= n; i += W) {
            Bits b = simd::load<Bits>(x + i);
            const Bits normal = (b & 0x7fffffff) >= 0x00800000;  // all ones or zero
            b &= normal | static_cast<int32_t>(0x80000000u);
            simd::store(x + i, b);
        }
        for (; i < n; ++i) x[i] = flush_subnormal(x[i]);
    }
};

}  // namespace

void flush_subnormals(std::span<float> samples) { simd::at_widest<Flush>(samples.data(), samples.size()); }

}  // namespace korva
