#include "simd/cpu.hpp"

#include <cstdlib>
#include <cstring>

namespace korva {

namespace {

enum class Cap { baseline, avx2, none };

Cap cap() {
    static const Cap c = [] {
        const char* v = std::getenv("KORVA_CPU");
        if (v == nullptr) return Cap::none;
        if (std::strcmp(v, "baseline") == 0) return Cap::baseline;
        if (std::strcmp(v, "avx2") == 0) return Cap::avx2;
        return Cap::none;
    }();
    return c;
}

}  // namespace

bool cpu_has_avx2() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool yes = cap() != Cap::baseline && __builtin_cpu_supports("avx2");
    return yes;
#else
    return false;
#endif
}

bool cpu_has_avx512() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool yes = cap() == Cap::none && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl");
    return yes;
#else
    return false;
#endif
}

int vector_width() {
    static const int w = cpu_has_avx512() ? 16 : cpu_has_avx2() ? 8 : 4;
    return w;
}

bool cpu_has_bit_counting() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool yes = cap() != Cap::baseline && __builtin_cpu_supports("lzcnt") &&
                            __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                            __builtin_cpu_supports("movbe");
    return yes;
#else
    return false;
#endif
}

}  // namespace korva
