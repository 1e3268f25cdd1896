#include "mix_writer.hpp"

#include <algorithm>
#include <vector>

#include "mix_values.hpp"
#include "stop_signals.hpp"

namespace korva::cli {

// A block at a time.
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
        mix_values(stems, start, std::span<float>(block.data(), n));
        wav.write(std::span<const float>(block.data(), n));
    }
    wav.close();
}

}  // namespace korva::cli
