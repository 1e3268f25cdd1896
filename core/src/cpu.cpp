#include "cpu.hpp"

#include <cstdlib>
#include <cstring>

namespace korva {

namespace {

bool baseline_only() {
    static const bool yes = [] {
        const char* v = std::getenv("KORVA_BASELINE_CPU");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return yes;
}

}  // namespace

bool cpu_has_avx2() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool yes = !baseline_only() && __builtin_cpu_supports("avx2");
    return yes;
#else
    return false;
#endif
}

bool cpu_has_lzcnt_bmi2() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool yes = !baseline_only() && __builtin_cpu_supports("lzcnt") && __builtin_cpu_supports("bmi2");
    return yes;
#else
    return false;
#endif
}

}  // namespace korva
