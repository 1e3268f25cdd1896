#include "pack.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdlib>

namespace korva::pack {

namespace {

constexpr unsigned ESCAPE_ONES = 24;
constexpr unsigned ESCAPE_BITS = 20;
constexpr float SCALE = 3.0517578125e-05f;  // 2^-15: 32768 is full scale

// Bits most significant first. The 64-bit accumulator keeps its unread bits at
// the top and takes in whole bytes below them; bytes past the end read as
// zero. After `refill` at least 56 bits are ready, enough for one whole code (a
// 24-bit prefix plus a 20-bit value, or up to 23 ones, a zero and 31 bits).
class BitReader {
public:
    BitReader(std::span<const uint8_t> data, size_t pos) : data_(data), pos_(pos) {}

    void refill() {
        if (pos_ + 8 <= data_.size()) {
            // Away from the end, the next eight bytes at once: as many whole
            // bytes as fit go in (the bits below them are the stream's next
            // bits too, so taking them in again later changes nothing).
            uint64_t word;
            std::memcpy(&word, data_.data() + pos_, 8);
            if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
            acc_ |= word >> count_;
            pos_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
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

    // One sample's code with Rice parameter k, which must be ready: q one-bits
    // and a zero-bit, then k bits r, giving u = q * 2^k + r; or, on the 24th
    // one-bit, the escape with u in the 20 bits that follow.
    uint32_t code(unsigned k) {
        // The marker bit stops the count at 24 ones.
        const auto q = static_cast<unsigned>(std::countl_zero(~acc_ | (uint64_t{1} << (63 - ESCAPE_ONES))));
        if (q == ESCAPE_ONES) {
            const auto u = static_cast<uint32_t>((acc_ << ESCAPE_ONES) >> (64 - ESCAPE_BITS));
            skip(ESCAPE_ONES + ESCAPE_BITS);
            return u;
        }
        const uint64_t rest = acc_ << (q + 1);
        const auto r = static_cast<uint32_t>((rest >> 1) >> (63 - k));  // no bits when k = 0
        skip(q + 1 + k);
        return (uint32_t{q} << k) + r;  // unsigned 32-bit arithmetic
    }

    void skip(unsigned n) {  // n < 64
        acc_ <<= n;
        count_ -= n;
    }

private:
    std::span<const uint8_t> data_;
    size_t pos_;
    uint64_t acc_ = 0;
    unsigned count_ = 0;
};

// The decoding loop, one pass over the codes into `out`.
[[gnu::always_inline]] inline void decode(std::span<const uint8_t> data, uint32_t n, std::vector<float>& out) {
    BitReader in(data, 4);
    uint32_t x1 = 0, x2 = 0;  // the predictor wraps, so it runs unsigned
    uint32_t produced = 0;
    while (produced < n) {
        in.refill();
        const unsigned k = in.take(5);
        const uint32_t m = std::min<uint32_t>(256, n - produced);
        for (uint32_t j = 0; j < m; ++j) {
            in.refill();
            const uint32_t u = in.code(k);
            const uint32_t e = (u >> 1) ^ (0u - (u & 1u));
            const uint32_t x = e + 2u * x1 - x2;
            out.push_back(static_cast<float>(static_cast<int32_t>(x)) * SCALE);
            x2 = x1;
            x1 = x;
        }
        produced += m;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same loop where the processor counts leading zeros in one step; most of
// the decoding time is that count. The result is the same integer either way.
[[gnu::target("lzcnt,bmi2")]] void decode_lzcnt(std::span<const uint8_t> data, uint32_t n, std::vector<float>& out) {
    decode(data, n, out);
}
#endif

void decode_generic(std::span<const uint8_t> data, uint32_t n, std::vector<float>& out) { decode(data, n, out); }

}  // namespace

std::vector<float> unpack(std::span<const uint8_t> data) {
    // The 4-byte header is the caller's guarantee; anything shorter is a bug.
    if (data.size() < 4) std::abort();
    const uint32_t n = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
    if (n == 0) return {};
    std::vector<float> out;
    out.reserve(n);  // once, at the final size
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("lzcnt") && __builtin_cpu_supports("bmi2")) {
        decode_lzcnt(data, n, out);
        return out;
    }
#endif
    decode_generic(data, n, out);
    return out;
}

}  // namespace korva::pack
