#pragma once
// Decoder of the packed sample stream: a 32-bit sample count, then Rice-coded
// second-order prediction residuals in blocks of 256 samples.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korva::pack {

std::vector<float> unpack(std::span<const uint8_t> data);

// The decoder's state at the start of a block: the block's first sample, the
// stream bit of its header, and the predictor's last sample and last step as
// the unsigned integers it wraps in. The stream itself holds none of this; a
// stream's splits are found by decoding it once (`splits_at`).
struct Split {
    uint32_t sample = 0;
    uint64_t bit = 0;
    uint32_t x = 0;
    uint32_t d = 0;
    bool operator==(const Split&) const = default;
};

// Which copy of the decoding loops runs: the best this processor has, or one
// named (for tests; the samples are the same).
enum class Loops { best, plain, counting, wide };
bool runs_here(Loops loops);

// The same samples as `unpack(data)`, the parts that start at the splits
// decoded side by side with the parts before them, so that the processor
// overlaps their chains of dependent steps. Each split is checked when the
// part before it reaches it; one that does not hold has its part decoded
// again from the true state, so wrong splits cost time, never samples. Splits
// off a block's start, past the stream or out of order are passed over.
// `held`, if given, receives the number of splits that held. Loops that do
// not run here are taken as `best`.
std::vector<float> unpack(std::span<const uint8_t> data, std::span<const Split> splits, size_t* held = nullptr,
                          Loops loops = Loops::best);

// The true state at each of `samples` (block starts within the stream, in
// increasing order; others are passed over).
std::vector<Split> splits_at(std::span<const uint8_t> data, std::span<const uint32_t> samples);

// The splits this decoder makes best use of for the stream.
std::vector<Split> make_splits(std::span<const uint8_t> data);

// Splits as text, one a line: sample, bit, x, d in decimal. Lines starting
// with '#' and lines that do not parse are passed over.
std::vector<Split> parse_splits(std::string_view text);
std::string format_splits(std::span<const Split> splits);

}  // namespace korva::pack
