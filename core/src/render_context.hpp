#pragma once
// The working record of one make call: everything the parts write into.
#include <array>
#include <cstdint>
#include <vector>

#include "bank.hpp"
#include "product.hpp"
#include "random.hpp"

namespace korva {

using Stems = std::array<std::vector<float>, STEM_COUNT>;

struct RenderContext {
    RenderContext(const Bank& bank, uint64_t frames, float sample_rate, float seconds_per_beat, float swing,
                  uint32_t random_state);

    Stems stems;                        // interleaved stereo, 2 x frames each
    std::vector<float> send;            // reverb send bus, laid out like a stem
    std::vector<uint64_t> kick_frames;  // start frame of every kick, in placement order
    const Bank* bank;
    uint64_t frames;
    float sample_rate;
    Random random;
    float seconds_per_beat;
    float swing;
};

}  // namespace korva
