#pragma once
// Decoder of the packed sample stream: a 32-bit sample count, then Rice-coded
// second-order prediction residuals in blocks of 256 samples.
#include <cstdint>
#include <span>
#include <vector>

namespace korva::pack {

std::vector<float> unpack(std::span<const uint8_t> data);

}  // namespace korva::pack
