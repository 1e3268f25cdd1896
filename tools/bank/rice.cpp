/*
 * Packs 16-bit samples into a bit stream: a 32-bit little-endian count, then blocks that each
 * carry a 5-bit parameter and their codes. Samples first become prediction residuals, then each
 * block is costed under every parameter from 0 to 31.
 */
#include "rice.hpp"

#include <algorithm>
#include <stdexcept>

namespace bank_tool {

namespace {

constexpr uint32_t BLOCK = 256;
constexpr uint32_t ESCAPE_ONES = 24;
constexpr uint32_t ESCAPE_BITS = 20;

// Fills bytes from the top bit down; used_ counts the bits taken in the last byte, and 0 means the
// next bit opens a new one.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    void put(uint64_t value, unsigned width) {
        for (unsigned i = width; i-- > 0;) {
            if (used_ == 0) out_.push_back(0);
            if ((value >> i) & 1u) out_.back() |= uint8_t(0x80u >> used_);
            used_ = (used_ + 1) % 8;
        }
    }
    void ones(unsigned n) {
        for (; n >= 32; n -= 32) put(0xFFFFFFFFu, 32);
        put((uint64_t{1} << n) - 1, n);
    }

private:
    std::vector<uint8_t>& out_;
    unsigned used_ = 0;
};

// Must match what encode writes. For u = 1000, k = 5 gives a quotient of 31 and so the 44-bit
// escape, while k = 6 costs 15 + 1 + 6 = 22 bits.
uint64_t code_bits(uint32_t u, unsigned k) {
    const uint32_t q = u >> k;
    return q < ESCAPE_ONES ? q + 1 + k : ESCAPE_ONES + ESCAPE_BITS;
}

}  // namespace

std::vector<uint8_t> encode(std::span<const int16_t> samples) {
    const auto n = static_cast<uint32_t>(samples.size());
    std::vector<uint8_t> out = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};

    // Residuals of 16-bit samples lie within +-2^17, so their zig-zag codes
    // always fit the 20-bit escape.
    std::vector<uint32_t> u(n);
    int32_t x1 = 0, x2 = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t x = samples[i];
        const int32_t e = x - 2 * x1 + x2;
        // Zig-zag folds the sign into the low bit: 0, -1, 1, -2 become 0, 1, 2, 3.
        u[i] = (uint32_t(e) << 1) ^ uint32_t(e >> 31);
        if (u[i] >= (1u << ESCAPE_BITS)) throw std::logic_error("residual too large for the escape");
        x2 = x1;
        x1 = x;
    }

    BitWriter bits(out);
    for (uint32_t start = 0; start < n; start += BLOCK) {
        const uint32_t end = std::min(n, start + BLOCK);
        unsigned best_k = 0;
        uint64_t best = UINT64_MAX;
        for (unsigned k = 0; k < 32; ++k) {
            uint64_t total = 0;
            for (uint32_t i = start; i < end; ++i) total += code_bits(u[i], k);
            if (total < best) best = total, best_k = k;
        }
        bits.put(best_k, 5);
        for (uint32_t i = start; i < end; ++i) {
            const uint32_t q = u[i] >> best_k;
            // An ordinary code has at most 23 ones before its zero, so 24 ones mark an escape by
            // themselves.
            if (q < ESCAPE_ONES) {
                bits.ones(q);
                bits.put(0, 1);
                bits.put(u[i] & ((uint64_t{1} << best_k) - 1), best_k);
            } else {
                bits.ones(ESCAPE_ONES);
                bits.put(u[i], ESCAPE_BITS);
            }
        }
    }
    return out;
}

}  // namespace bank_tool
