#include "simd/big_buffer.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace korva {

void reserve_large(std::vector<float>& v, size_t n) {
    v.clear();
    v.reserve(n);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only whole large pages inside the block can be backed so; advice on the
    // rest would be ignored anyway. Untouched yet, so nothing moves.
    constexpr uintptr_t LARGE = uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<uintptr_t>(v.data());
    const uintptr_t first = (begin + LARGE - 1) & ~(LARGE - 1);
    const uintptr_t last = (begin + n * sizeof(float)) & ~(LARGE - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

void make_zeroed(std::vector<float>& v, size_t n) {
    reserve_large(v, n);
    v.assign(n, 0.0f);
}

}  // namespace korva
