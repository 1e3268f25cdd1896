#include "pack.hpp"

#include <algorithm>
#include <cstdlib>

namespace korva::pack {

namespace {

// Bits most significant first, through a 64-bit accumulator filled a byte at a
// time; bytes past the end of the data read as zero.
class BitReader {
public:
    BitReader(std::span<const uint8_t> data, size_t pos) : data_(data), pos_(pos) {}

    uint32_t bits(unsigned n) {  // n <= 32
        if (n == 0) return 0;
        while (count_ < n) {
            const uint64_t byte = pos_ < data_.size() ? data_[pos_] : 0;
            ++pos_;
            acc_ = (acc_ << 8) | byte;
            count_ += 8;
        }
        count_ -= n;
        const uint64_t v = (acc_ >> count_) & ((uint64_t{1} << n) - 1);
        return static_cast<uint32_t>(v);
    }
    uint32_t bit() { return bits(1); }

private:
    std::span<const uint8_t> data_;
    size_t pos_;
    uint64_t acc_ = 0;
    unsigned count_ = 0;
};

}  // namespace

std::vector<float> unpack(std::span<const uint8_t> data) {
    if (data.size() < 4) std::abort();  // the header is the caller's guarantee
    const uint32_t n = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                       uint32_t{data[3]} << 24;
    std::vector<float> out(n);
    if (n == 0) return out;

    BitReader in(data, 4);
    int32_t x1 = 0, x2 = 0;
    uint32_t produced = 0;
    while (produced < n) {
        const unsigned k = in.bits(5);
        const uint32_t m = std::min<uint32_t>(256, n - produced);
        for (uint32_t j = 0; j < m; ++j) {
            uint32_t q = 0;
            while (q < 24 && in.bit() == 1) ++q;
            uint32_t u;
            if (q == 24) {
                u = in.bits(20);
            } else {
                u = (q << k) + in.bits(k);  // unsigned 32-bit arithmetic
            }
            const int32_t e = static_cast<int32_t>((u >> 1) ^ (0u - (u & 1u)));
            const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(e) + 2u * static_cast<uint32_t>(x1) -
                                                   static_cast<uint32_t>(x2));
            out[produced + j] = static_cast<float>(x) * 3.0517578125e-05f;
            x2 = x1;
            x1 = x;
        }
        produced += m;
    }
    return out;
}

}  // namespace korva::pack
