#pragma once
// Test helper: where sound starts and stops in a stem. With constant-level
// recordings every placement shows as one run of non-zero frames.
#include <cstdint>
#include <ostream>
#include <vector>

namespace korva::test {

struct Burst {
    uint64_t start, frames;
    bool operator==(const Burst& o) const { return start == o.start && frames == o.frames; }
};

inline void PrintTo(const Burst& b, std::ostream* os) { *os << "{" << b.start << ", " << b.frames << "}"; }

// Runs of frames where either channel is non-zero.
inline std::vector<Burst> bursts(const std::vector<float>& stem) {
    std::vector<Burst> out;
    for (uint64_t f = 0; 2 * f < stem.size(); ++f) {
        if (stem[2 * f] == 0.0f && stem[2 * f + 1] == 0.0f) continue;
        if (!out.empty() && out.back().start + out.back().frames == f) {
            ++out.back().frames;
        } else {
            out.push_back({f, 1});
        }
    }
    return out;
}

}  // namespace korva::test
