#include "pack.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korva::pack {

namespace {

constexpr unsigned ESCAPE_ONES = 24;
constexpr unsigned ESCAPE_BITS = 20;
constexpr unsigned BLOCK = 256;
// Bits a group of codes is sized for: fewer than a refill's 56, so that a group
// seldom runs past them.
constexpr unsigned GROUP_BITS = 50;
constexpr float SCALE = 3.0517578125e-05f;  // 2^-15: 32768 is full scale

// Bits most significant first, held inverted (a one where the stream has a
// zero, so that a code's run of ones is counted by its leading zeros). The
// 64-bit accumulator keeps its unread bits at the top; after `refill` at least
// 56 are ready, enough for one whole code (a 24-bit prefix plus a 20-bit
// value, or up to 23 ones, a zero and 31 bits). The eight bytes a refill takes
// in are read one refill ahead, so the read is done by the time they are
// needed. Bytes past the end read as zero.
class BitReader {
public:
    BitReader(std::span<const uint8_t> data, size_t pos) : data_(data), pos_(pos) { next_ = load(); }

    void refill() {
        // As many whole bytes as fit go in; the bits below them are the
        // stream's next bits too, so taking them in again later changes nothing.
        acc_ |= next_ >> count_;
        pos_ += (63 - count_) >> 3;
        count_ |= 56;
        next_ = load();
    }

    uint64_t acc() const { return acc_; }
    unsigned count() const { return count_; }

    // Leaves n bits behind, n <= count().
    void skip(unsigned n) {
        acc_ <<= n;
        count_ -= n;
    }
    // The same, where `shifted` is acc() << n already.
    void skip(unsigned n, uint64_t shifted) {
        acc_ = shifted;
        count_ -= n;
    }

private:
    uint64_t load() const {
        uint64_t w = 0;
        if (pos_ + 8 <= data_.size()) [[likely]] {
            std::memcpy(&w, data_.data() + pos_, 8);
            if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
        } else {
            for (size_t i = 0; i < 8; ++i)
                if (pos_ + i < data_.size()) w |= uint64_t{data_[pos_ + i]} << (56 - 8 * i);
        }
        return ~w;
    }

    std::span<const uint8_t> data_;
    size_t pos_;
    uint64_t acc_ = 0;
    uint64_t next_ = 0;
    unsigned count_ = 0;
};

// One code at the reader, which must hold at least 56 ready bits: q one-bits
// and a zero-bit, then k bits r, giving u = q * 2^k + r; or, on the 24th
// one-bit, the escape with u in the 20 bits that follow.
[[gnu::always_inline]] inline uint32_t one_code(BitReader& in, unsigned k) {
    const uint64_t a = in.acc();
    // The marker bit stops the count at 24 ones.
    const auto q = static_cast<unsigned>(std::countl_zero(a | (uint64_t{1} << (63 - ESCAPE_ONES))));
    if (q == ESCAPE_ONES) {
        in.skip(ESCAPE_ONES + ESCAPE_BITS);
        return static_cast<uint32_t>((~a << ESCAPE_ONES) >> (64 - ESCAPE_BITS));
    }
    const uint64_t rest = ~a << (q + 1);
    in.skip(q + 1 + k);
    return (uint32_t{q} << k) + static_cast<uint32_t>((rest >> 1) >> (63 - k));  // no bits when k = 0
}

// The codes of one block with Rice parameter k, into `u_out`.
//
// Codes are read in groups from one refill's bits with no test between them:
// each code's length feeds the next one's start and nothing else, so that
// chain is all the loop waits on. A group holds as many codes as usually fit
// in the ready bits; when they do not all fit, or one is an escape, the group
// is read again one code at a time.
[[gnu::always_inline]] inline void block_codes(BitReader& in, unsigned k, uint32_t m, uint32_t* u_out) {
    const unsigned k1 = k + 1;
    const uint64_t mask = (uint64_t{1} << k) - 1;  // k <= 31
    const uint32_t group = std::clamp(GROUP_BITS / (k + 2), 1u, 16u);
    uint32_t j = 0;
    while (j < m) {
        in.refill();
        const uint32_t g = std::min(group, m - j);
        uint64_t a = in.acc();
        unsigned used = 0, qs = 0;
        for (uint32_t i = 0; i < g; ++i) {
            // Past the ready bits q and len may be anything (q up to 64): the
            // shifts stay defined, and the test below throws such codes away.
            const auto q = static_cast<unsigned>(std::countl_zero(a));
            const unsigned len = q + k1;
            const auto r = static_cast<uint32_t>(~std::rotl(a, static_cast<int>(len)) & mask);
            a <<= len & 63;
            used += len;
            qs |= q + 8;  // reaches 32 only for q >= 24: an escape
            u_out[j + i] = (uint32_t{q} << k) + r;  // unsigned 32-bit arithmetic
        }
        if (used <= in.count() && qs < 32) [[likely]] {
            in.skip(used, a);
        } else {
            for (uint32_t i = 0; i < g; ++i) {
                if (in.count() < 56) in.refill();
                u_out[j + i] = one_code(in, k);
            }
        }
        j += g;
    }
}

#if defined(__SSE2__)
// Four samples at a time: the step and the sample are running sums, so each is
// a prefix sum within the vector plus the last lane of the one before.
[[gnu::always_inline]] inline uint32_t predict4(const uint32_t* u, uint32_t m, uint32_t& x, uint32_t& d, float* f) {
    __m128i vx = _mm_set1_epi32(static_cast<int>(x)), vd = _mm_set1_epi32(static_cast<int>(d));
    const __m128i one = _mm_set1_epi32(1);
    const __m128 scale = _mm_set1_ps(SCALE);
    uint32_t j = 0;
    for (; j + 4 <= m; j += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + j));
        __m128i e = _mm_xor_si128(_mm_srli_epi32(v, 1), _mm_sub_epi32(_mm_setzero_si128(), _mm_and_si128(v, one)));
        e = _mm_add_epi32(e, _mm_slli_si128(e, 4));
        e = _mm_add_epi32(e, _mm_slli_si128(e, 8));
        const __m128i steps = _mm_add_epi32(e, vd);
        vd = _mm_shuffle_epi32(steps, 0xFF);
        __m128i s = _mm_add_epi32(steps, _mm_slli_si128(steps, 4));
        s = _mm_add_epi32(s, _mm_slli_si128(s, 8));
        const __m128i xs = _mm_add_epi32(s, vx);
        vx = _mm_shuffle_epi32(xs, 0xFF);
        _mm_storeu_ps(f + j, _mm_mul_ps(_mm_cvtepi32_ps(xs), scale));
    }
    x = static_cast<uint32_t>(_mm_cvtsi128_si32(vx));
    d = static_cast<uint32_t>(_mm_cvtsi128_si32(vd));
    return j;
}
#endif

// Residuals e from the codes u, then x = e + 2 x1 - x2 = x1 + (x1 - x2) + e:
// the step grows by e and the sample by the step, the same integers without a
// chain through x2. Then the scaling, into f.
[[gnu::always_inline]] inline void predict(const uint32_t* u, uint32_t m, uint32_t& x, uint32_t& d, float* f) {
    uint32_t j = 0;
#if defined(__SSE2__)
    j = predict4(u, m, x, d, f);
#endif
    for (; j < m; ++j) {
        const uint32_t e = (u[j] >> 1) ^ (0u - (u[j] & 1u));
        d += e;
        x += d;
        f[j] = static_cast<float>(static_cast<int32_t>(x)) * SCALE;
    }
}

// The decoding loop: per block, the codes, then the samples straight into `out`.
[[gnu::always_inline]] inline void decode(std::span<const uint8_t> data, uint32_t n, std::vector<float>& out) {
    BitReader in(data, 4);
    uint32_t x = 0, d = 0;  // last sample and last step; the predictor wraps, so it runs unsigned
    uint32_t u[BLOCK];
    uint32_t produced = 0;
    while (produced < n) {
        in.refill();
        const auto k = static_cast<unsigned>(~in.acc() >> 59);
        in.skip(5);
        const uint32_t m = std::min<uint32_t>(BLOCK, n - produced);
        block_codes(in, k, m, u);
        const size_t base = out.size();
        out.resize(base + m);
        predict(u, m, x, d, out.data() + base);
        produced += m;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same loop where the processor counts leading zeros in one step; most of
// the decoding time is that count. The result is the same integer either way.
[[gnu::target("lzcnt,bmi,bmi2")]] void decode_lzcnt(std::span<const uint8_t> data, uint32_t n, std::vector<float>& out) {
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
