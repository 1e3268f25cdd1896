#include "pack.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "big_buffer.hpp"
#include "cpu.hpp"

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
    // The same where the accumulator, moved on already, is `moved` and holds
    // `left` ready bits.
    void keep(unsigned left, uint64_t moved) {
        acc_ = moved;
        count_ = left;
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

// One block's codes, each held as two parts that the making of the samples
// joins, four at a time, into u = q * 2^k + (2^(k+1) - 1 - t) (unsigned 32-bit
// arithmetic): q is the count of one-bits, t the zero-bit and the k bits of r,
// inverted but for that leading bit, so t = 2^(k+1) - 1 - r.
struct Codes {
    uint32_t qt[2 * BLOCK];  // q, then t
    unsigned k = 0;

    uint32_t* q() { return qt; }
    const uint32_t* q() const { return qt; }
    const uint32_t* t() const { return qt + BLOCK; }
    void set(uint32_t j, uint32_t u) {
        qt[j] = 0;
        qt[BLOCK + j] = ((uint32_t{2} << k) - 1) - u;  // k + 1 <= 32 bits; wraps for k = 31
    }
    uint32_t u(uint32_t j) const { return (qt[j] << k) + (((uint32_t{2} << k) - 1) - qt[BLOCK + j]); }
};

// The samples from the codes: e = u / 2, negated for odd u; then
// x = e + 2 x1 - x2 = x1 + (x1 - x2) + e, that is the step grows by e and the
// sample by the step (the same integers, without a chain through x2); then the
// scaling. Four samples at a time where the processor has 128-bit vectors: the
// step and the sample are running sums, so each is a prefix sum within the
// vector plus the last lane of the one before.
class Samples {
public:
    // The block's codes become samples from `f` on.
    void block(const Codes& c, float* f) {
        c_ = &c;
        f_ = f;
#if defined(__SSE2__)
        top_ = _mm_set1_epi32(static_cast<int>((uint32_t{2} << c.k) - 1));
        k_ = _mm_cvtsi32_si128(static_cast<int>(c.k));
#endif
    }

    // Samples j to j + 3 of the block.
    void four(uint32_t j) {
#if defined(__SSE2__)
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c_->q() + j));
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c_->t() + j));
        const __m128i u = _mm_add_epi32(_mm_sll_epi32(q, k_), _mm_sub_epi32(top_, t));
        const __m128i odd = _mm_and_si128(u, _mm_set1_epi32(1));
        __m128i e = _mm_xor_si128(_mm_srli_epi32(u, 1), _mm_sub_epi32(_mm_setzero_si128(), odd));
        e = _mm_add_epi32(e, _mm_slli_si128(e, 4));
        e = _mm_add_epi32(e, _mm_slli_si128(e, 8));
        const __m128i steps = _mm_add_epi32(e, d_);
        d_ = _mm_shuffle_epi32(steps, 0xFF);
        __m128i xs = _mm_add_epi32(steps, _mm_slli_si128(steps, 4));
        xs = _mm_add_epi32(xs, _mm_slli_si128(xs, 8));
        xs = _mm_add_epi32(xs, x_);
        x_ = _mm_shuffle_epi32(xs, 0xFF);
        _mm_storeu_ps(f_ + j, _mm_mul_ps(_mm_cvtepi32_ps(xs), _mm_set1_ps(SCALE)));
#else
        for (uint32_t i = j; i < j + 4; ++i) one(i);
#endif
    }

    // Sample j of the block.
    void one(uint32_t j) {
        const uint32_t u = c_->u(j);
        const uint32_t e = (u >> 1) ^ (0u - (u & 1u));
#if defined(__SSE2__)
        const uint32_t d = static_cast<uint32_t>(_mm_cvtsi128_si32(d_)) + e;
        const uint32_t x = static_cast<uint32_t>(_mm_cvtsi128_si32(x_)) + d;
        d_ = _mm_set1_epi32(static_cast<int>(d));
        x_ = _mm_set1_epi32(static_cast<int>(x));
#else
        d_ += e;
        x_ += d_;
        const uint32_t x = x_;
#endif
        f_[j] = static_cast<float>(static_cast<int32_t>(x)) * SCALE;
    }

private:
    const Codes* c_ = nullptr;
    float* f_ = nullptr;
    // The last sample and the last step; the predictor wraps, so it runs unsigned.
#if defined(__SSE2__)
    __m128i x_ = _mm_setzero_si128(), d_ = _mm_setzero_si128();  // in every lane
    __m128i top_ = _mm_setzero_si128(), k_ = _mm_setzero_si128();
#else
    uint32_t x_ = 0, d_ = 0;
#endif
};

// The samples trail the reading by this many codes or more, so that the
// reading's stores of the codes are done before the wider loads of them.
constexpr uint32_t LAG = 32;

// The codes of one block with Rice parameter k, and its samples.
//
// Codes are read in groups from one refill's bits with no test between them,
// and a code's end is found without waiting for its length: the accumulator
// moved past the zero-bit and the k bits (a << (k + 1)) is ready while the
// ones are counted, and then moves past those. So each code costs two steps of
// the one chain the loop waits on. A group holds as many codes as usually fit
// in the ready bits; when they do not all fit, or one may be an escape, the
// group is read again one code at a time. The samples of the codes read so far
// are made between the groups, in the parts of the processor that reading
// leaves idle.
[[gnu::always_inline]] inline void block(BitReader& in, uint32_t m, Codes& c, Samples& samples) {
    const unsigned k = c.k;
    const unsigned k1 = k + 1;
    const unsigned group = std::clamp(GROUP_BITS / (k + 2), 1u, 16u);
    uint32_t* p = c.q();
    uint32_t* const end = p + m;
    uint32_t made = 0;
    while (p < end) {
        in.refill();
        const auto g = static_cast<unsigned>(std::min<ptrdiff_t>(group, end - p));
        // The ready bits left after the group, counted down code by code.
        int left = static_cast<int>(in.count()) - static_cast<int>(g * k1);
        uint64_t a = in.acc();
        unsigned qs = 0;
        for (unsigned i = 0; i < g; ++i) {
            // Past the ready bits q may be anything up to 64: the shifts stay
            // defined, and the test below throws such codes away.
            const auto q = static_cast<unsigned>(std::countl_zero(a));
            p[i] = q;
            p[BLOCK + i] = static_cast<uint32_t>((a << (q & 63)) >> (63 - k));
            a = (a << k1) << (q & 63);
            left -= static_cast<int>(q);
            qs |= q;  // 24 or more for an escape, and seldom otherwise
        }
        if (left >= 0 && qs < ESCAPE_ONES) [[likely]] {
            in.keep(static_cast<unsigned>(left), a);
        } else {
            const auto j = static_cast<uint32_t>(p - c.q());
            for (unsigned i = 0; i < g; ++i) {
                if (in.count() < 56) in.refill();
                c.set(j + i, one_code(in, k));
            }
        }
        p += g;
        const auto read = static_cast<uint32_t>(p - c.q());
        for (; made + 4 + LAG <= read; made += 4) samples.four(made);
    }
    for (; made + 4 <= m; made += 4) samples.four(made);
    for (; made < m; ++made) samples.one(made);
}

// The decoding loop, block by block straight into `out`.
[[gnu::always_inline]] inline void decode(std::span<const uint8_t> data, uint32_t n, std::vector<float>& out) {
    BitReader in(data, 4);
    Codes codes;
    Samples samples;
    uint32_t produced = 0;
    while (produced < n) {
        in.refill();
        codes.k = static_cast<unsigned>(~in.acc() >> 59);
        in.skip(5);
        const uint32_t m = std::min<uint32_t>(BLOCK, n - produced);
        // The capacity is the whole stream's, so the block's place stays put.
        const size_t base = out.size();
        out.resize(base + m);
        samples.block(codes, out.data() + base);
        block(in, m, codes, samples);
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
    reserve_large(out, n);  // once, at the final size
#if defined(__x86_64__) && defined(__GNUC__)
    if (cpu_has_lzcnt_bmi2()) {
        decode_lzcnt(data, n, out);
        return out;
    }
#endif
    decode_generic(data, n, out);
    return out;
}

}  // namespace korva::pack
