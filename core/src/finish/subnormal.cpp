#include "korva/subnormal.hpp"

#include <cstring>

#include "simd/cpu.hpp"

namespace korva {

namespace {

// W samples at a time as integers: each lane keeps its bits where the
// magnitude is at least FLT_MIN, otherwise only its sign. Lane by lane the
// same as flush_subnormal, so every width gives the same bits.
template <int W>
[[gnu::always_inline]] inline void flush_lanes(float* x, size_t n) {
    typedef int32_t Bits __attribute__((vector_size(4 * W)));
    size_t i = 0;
    for (; i + W <= n; i += W) {
        Bits b;
        std::memcpy(&b, x + i, sizeof b);
        const Bits normal = (b & 0x7fffffff) >= 0x00800000;  // all ones or zero
        b &= normal | static_cast<int32_t>(0x80000000u);
        std::memcpy(x + i, &b, sizeof b);
    }
    for (; i < n; ++i) x[i] = flush_subnormal(x[i]);
}

void flush_sse2(float* x, size_t n) { flush_lanes<4>(x, n); }
[[gnu::target("avx2")]] void flush_avx2(float* x, size_t n) { flush_lanes<8>(x, n); }

}  // namespace

void flush_subnormals(std::span<float> samples) {
    static const bool avx2 = cpu_has_avx2();
    (avx2 ? flush_avx2 : flush_sse2)(samples.data(), samples.size());
}

}  // namespace korva
