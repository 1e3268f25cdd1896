#include "pack.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace korva::pack {

namespace {

// Bits most significant first. The 64-bit accumulator keeps its unread bits at
// the top and is refilled a byte at a time; bytes past the end read as zero.
// After `refill` at least 57 bits are ready, enough for one whole code (a
// 24-bit prefix plus a 20-bit value, or up to 23 ones, a zero and 31 bits).
class BitReader {
public:
    BitReader(std::span<const uint8_t> data, size_t pos) : data_(data), pos_(pos) {}

    void refill() {
        while (count_ <= 56) {
            if (pos_ < data_.size()) acc_ |= uint64_t{data_[pos_]} << (56 - count_);
            ++pos_;
            count_ += 8;
        }
    }

    // Up to 32 bits, which must be ready.
    uint32_t take(unsigned n) {
        if (n == 0) return 0;
        const auto v = static_cast<uint32_t>(acc_ >> (64 - n));
        skip(n);
        return v;
    }

    // Leading one-bits, counted up to `limit`.
    unsigned ones(unsigned limit) const { return std::min<unsigned>(std::countl_one(acc_), limit); }

    void skip(unsigned n) {
        acc_ = n < 64 ? acc_ << n : 0;
        count_ -= n;
    }

private:
    std::span<const uint8_t> data_;
    size_t pos_;
    uint64_t acc_ = 0;
    unsigned count_ = 0;
};

constexpr unsigned ESCAPE_ONES = 24;
constexpr unsigned ESCAPE_BITS = 20;
constexpr float SCALE = 3.0517578125e-05f;  // 2^-15: 32768 is full scale

}  // namespace

std::vector<float> unpack(std::span<const uint8_t> data) {
    // The 4-byte header is the caller's guarantee; anything shorter is a bug.
    if (data.size() < 4) std::abort();
    const uint32_t n = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
    if (n == 0) return {};
    std::vector<float> out(n);

    BitReader in(data, 4);
    uint32_t x1 = 0, x2 = 0;  // the predictor wraps, so it runs unsigned
    uint32_t produced = 0;
    while (produced < n) {
        in.refill();
        const unsigned k = in.take(5);
        const uint32_t m = std::min<uint32_t>(256, n - produced);
        float* dst = out.data() + produced;
        for (uint32_t j = 0; j < m; ++j) {
            in.refill();
            const unsigned q = in.ones(ESCAPE_ONES);
            uint32_t u;
            if (q == ESCAPE_ONES) {
                in.skip(ESCAPE_ONES);
                u = in.take(ESCAPE_BITS);
            } else {
                in.skip(q + 1);  // the ones and their closing zero
                u = (uint32_t{q} << k) + in.take(k);
            }
            const uint32_t e = (u >> 1) ^ (0u - (u & 1u));
            const uint32_t x = e + 2u * x1 - x2;
            dst[j] = static_cast<float>(static_cast<int32_t>(x)) * SCALE;
            x2 = x1;
            x1 = x;
        }
        produced += m;
    }
    return out;
}

}  // namespace korva::pack
