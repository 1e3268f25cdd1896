#pragma once
// Encoder of the packed sample stream that the core decodes: second-order
// prediction residuals, Rice-coded in blocks of 256 with the cheapest
// parameter per block.
#include <cstdint>
#include <span>
#include <vector>

namespace bank_tool {

std::vector<uint8_t> encode(std::span<const int16_t> samples);

}  // namespace bank_tool
