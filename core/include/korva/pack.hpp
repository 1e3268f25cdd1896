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

// Which copy of the decoding loops runs: the best this processor has, or one
// named (for tests; the samples are the same).
enum class Loops { best, plain, counting, wide };
bool runs_here(Loops loops);

// The same samples with one copy of the decoding loops; loops that do not
// run here are taken as `best`.
std::vector<float> unpack(std::span<const uint8_t> data, Loops loops);

}  // namespace korva::pack
