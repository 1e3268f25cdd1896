#include "mix_writer.hpp"

#include <algorithm>
#include <vector>

#include "mix.hpp"
#include "stop_signals.hpp"
#include "subnormal.hpp"

namespace korva::cli {

// A block at a time. Normal values of opposite signs may sum to below
// FLT_MIN: flushed, as the plug-in's main output is.
void write_mix(OutputFile& file, const Stems& stems, uint32_t rate, const Encoding& encoding,
               const BetweenBlocks& between) {
    constexpr size_t BLOCK = 1 << 16;  // values, an even count
    WavWriter wav(file, 2, rate, encoding);
    std::vector<float> block(BLOCK);
    const size_t total = stems[DRUMS].size();
    for (size_t start = 0; start < total; start += BLOCK) {
        if (between)
            between();
        else
            stop_point();
        const size_t n = std::min(BLOCK, total - start);
        for (size_t i = 0; i < n; ++i) {
            const size_t k = start + i;
            block[i] = flush_subnormal(mix_sum(stems[DRUMS][k], stems[BASS][k], stems[MUSIC][k], stems[VOICE][k]));
        }
        wav.write(std::span<const float>(block.data(), n));
    }
    wav.close();
}

}  // namespace korva::cli
