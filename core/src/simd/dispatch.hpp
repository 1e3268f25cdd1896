#pragma once
// The one place a kernel's width is chosen. A kernel family is a type K with
// a function template K::run<W>(...) written once over simd::Floats<W> (and
// always inlined); at_widest<K>(...) runs it at the widest width the
// processor has and KORVA_CPU allows: 16 lanes with AVX-512, 8 with AVX2,
// else 4 (SSE2). Each width is its own copy of the same source compiled for
// its instruction set; element-wise arithmetic gives every copy the same
// bits. Arguments are scalars, pointers and spans: no vector crosses into a
// variant.
#include "simd/cpu.hpp"

namespace korva::simd {

template <typename K, typename... A>
[[gnu::flatten]] decltype(auto) run_4(A... a) {
    return K::template run<4>(a...);
}
template <typename K, typename... A>
[[gnu::target("avx2"), gnu::flatten]] decltype(auto) run_8(A... a) {
    return K::template run<8>(a...);
}
template <typename K, typename... A>
[[gnu::target(KORVA_TARGET_AVX512), gnu::flatten]] decltype(auto) run_16(A... a) {
    return K::template run<16>(a...);
}

template <typename K, typename... A>
decltype(auto) at_widest(A... a) {
    switch (vector_width()) {
        case 16: return run_16<K>(a...);
        case 8: return run_8<K>(a...);
        default: return run_4<K>(a...);
    }
}

// The same for families with no form wider than AVX2's.
template <typename K, typename... A>
decltype(auto) at_widest_to_8(A... a) {
    return vector_width() >= 8 ? run_8<K>(a...) : run_4<K>(a...);
}

// The same choices for a family whose variants are functions of their own,
// each with its inlining chosen for it (nothing flattened here): K::at_4,
// K::at_8 and K::at_16, say pointers to them.
template <typename K, typename... A>
decltype(auto) at_widest_of(A... a) {
    switch (vector_width()) {
        case 16: return K::at_16(a...);
        case 8: return K::at_8(a...);
        default: return K::at_4(a...);
    }
}
template <typename K, typename... A>
decltype(auto) at_widest_to_8_of(A... a) {
    return vector_width() >= 8 ? K::at_8(a...) : K::at_4(a...);
}

// From inside a variant of width W, K::run<W>(...) as a function of its own
// (compiled for the same instruction set): for a loop that should not share
// its function with everything around it, or a rare path kept out of a loop.
// Vectors go to it and come back through pointers.
template <typename K, typename... A>
[[gnu::noinline, gnu::flatten]] decltype(auto) out_of_line_4(A... a) {
    return K::template run<4>(a...);
}
template <typename K, typename... A>
[[gnu::target("avx2"), gnu::noinline, gnu::flatten]] decltype(auto) out_of_line_8(A... a) {
    return K::template run<8>(a...);
}
template <typename K, typename... A>
[[gnu::target(KORVA_TARGET_AVX512), gnu::noinline, gnu::flatten]] decltype(auto) out_of_line_16(A... a) {
    return K::template run<16>(a...);
}
template <int W, typename K, typename... A>
[[gnu::always_inline]] inline decltype(auto) out_of_line(A... a) {
    if constexpr (W == 4)
        return out_of_line_4<K>(a...);
    else if constexpr (W == 8)
        return out_of_line_8<K>(a...);
    else
        return out_of_line_16<K>(a...);
}

}  // namespace korva::simd
