#include "korva/pack.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "simd/big_buffer.hpp"
#include "simd/cpu.hpp"

namespace korva::pack {

namespace {

constexpr unsigned HEADER_BITS = 5;
constexpr unsigned ESCAPE_ONES = 24;
constexpr unsigned ESCAPE_BITS = 20;
constexpr unsigned BLOCK = 256;
// Bits a group of codes is sized for: fewer than the 56 a group has at least,
// so that a group seldom runs past them.
constexpr unsigned GROUP_BITS = 50;
constexpr float SCALE = 3.0517578125e-05f;  // 2^-15: 32768 is full scale
// The bytes a block's reading may load, from the byte its header starts in:
// its longest codes, and the eight bytes of the last load.
constexpr size_t BLOCK_BYTES = (7 + HEADER_BITS + BLOCK * (ESCAPE_ONES + ESCAPE_BITS) + 7) / 8 + 8;
// The samples trail the reading by this many codes or more.
constexpr uint32_t LAG = 32;
// The decoding's lanes: one, the stream from its start.
constexpr size_t LANES = 1;

// Where every stream's first block starts: after the count.
constexpr uint64_t FIRST_BIT = 32;

// The 64 stream bits from `bit` on, most significant first, less the bit's
// place in its byte (the last bit & 7 are zero), inverted: a one where the
// stream has a zero, so that a code's run of ones is counted by its leading
// zeros. The caller makes sure the eight bytes are there.
[[gnu::always_inline]] inline uint64_t bits_at(const uint8_t* base, uint64_t bit) {
    uint64_t w;
    std::memcpy(&w, base + (bit >> 3), 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return ~w << (bit & 7);
}

// The header of the block at `bit`: its Rice parameter k.
[[gnu::always_inline]] inline unsigned header(const uint8_t* base, uint64_t& bit) {
    const auto k = static_cast<unsigned>(~bits_at(base, bit) >> (64 - HEADER_BITS));
    bit += HEADER_BITS;
    return k;
}

// Codes per group: as many as usually fit in the bits at hand.
constexpr unsigned group_size(unsigned k) { return std::clamp(GROUP_BITS / (k + 2), 1u, 16u); }

// One code at `bit`: q one-bits and a zero-bit, then k bits r, giving
// u = q * 2^k + r; or, on the 24th one-bit, the escape with u in the 20 bits
// that follow. A code is at most 56 bits long, and at least 57 are at hand.
[[gnu::always_inline]] inline uint32_t one_code(const uint8_t* base, uint64_t& bit, unsigned k) {
    const uint64_t a = bits_at(base, bit);
    // The marker bit stops the count at 24 ones.
    const auto q = static_cast<unsigned>(std::countl_zero(a | (uint64_t{1} << (63 - ESCAPE_ONES))));
    if (q == ESCAPE_ONES) {
        bit += ESCAPE_ONES + ESCAPE_BITS;
        return static_cast<uint32_t>((~a << ESCAPE_ONES) >> (64 - ESCAPE_BITS));
    }
    bit += q + 1 + k;
    const uint64_t rest = ~a << (q + 1);
    return (uint32_t{q} << k) + static_cast<uint32_t>((rest >> 1) >> (63 - k));  // no bits when k = 0
}

// The codes of the block in hand, each code
// held as two parts that the making of the samples joins into u = q * 2^k + r:
// q, the count of one-bits, and the 32 bits from the zero-bit on, inverted as
// read, so that r is their inverse shifted down by 31 - k (the zero-bit
// becomes r's leading zero, the bits after r drop out). Lane i's counts are at
// qt[2 * BLOCK * i], its bits BLOCK after them.
struct Codes {
    uint32_t qt[LANES * 2 * BLOCK];
    unsigned k[LANES] = {};

    uint32_t* q(size_t i) { return qt + 2 * BLOCK * i; }
    const uint32_t* q(size_t i) const { return qt + 2 * BLOCK * i; }
    const uint32_t* t(size_t i) const { return q(i) + BLOCK; }
    void set(size_t i, uint32_t j, uint32_t u) {
        q(i)[j] = u >> k[i];
        q(i)[BLOCK + j] = ~((u & ((uint32_t{1} << k[i]) - 1)) << (31 - k[i]));
    }
    uint32_t u(size_t i, uint32_t j) const { return (q(i)[j] << k[i]) + (~t(i)[j] >> (31 - k[i])); }
};

// The decoding loops, once for the processors without the instructions below.
// A code's two parts are stored one by one: gathered into vectors first, they
// would wait for each other.
#pragma GCC push_options
#pragma GCC optimize("no-tree-slp-vectorize")
namespace plain {
#define KORVA_PACK_LZCNT 0
#define KORVA_PACK_WIDE 0
#include "bank/pack_decode.inc"
#undef KORVA_PACK_LZCNT
#undef KORVA_PACK_WIDE
}  // namespace plain
#pragma GCC pop_options

#if defined(__x86_64__) && defined(__GNUC__)
// Again where the processor counts leading zeros in one step (most of the
// reading is that count) and loads bytes swapped.
#pragma GCC push_options
#pragma GCC target("lzcnt,bmi,bmi2,movbe")
#pragma GCC optimize("no-tree-slp-vectorize")
namespace counting {
#define KORVA_PACK_LZCNT 1
#define KORVA_PACK_WIDE 0
#include "bank/pack_decode.inc"
#undef KORVA_PACK_LZCNT
#undef KORVA_PACK_WIDE
}  // namespace counting
#pragma GCC pop_options

// And with eight samples made at a time. Not on Windows, where the compiler
// cannot keep 32-byte vectors aligned on the stack.
#if !defined(_WIN32)
#define KORVA_PACK_HAS_WIDE 1
#pragma GCC push_options
#pragma GCC target("lzcnt,bmi,bmi2,movbe,avx2")
#pragma GCC optimize("no-tree-slp-vectorize")
namespace wide {
#define KORVA_PACK_LZCNT 1
#define KORVA_PACK_WIDE 1
#include "bank/pack_decode.inc"
#undef KORVA_PACK_LZCNT
#undef KORVA_PACK_WIDE
}  // namespace wide
#pragma GCC pop_options
#endif
#endif

#if defined(__x86_64__) && defined(__GNUC__)
bool has_counting() { return cpu_has_bit_counting(); }
#endif

Loops best_loops() {
#if defined(KORVA_PACK_HAS_WIDE)
    if (has_counting() && cpu_has_avx2()) return Loops::wide;
#endif
#if defined(__x86_64__) && defined(__GNUC__)
    if (has_counting()) return Loops::counting;
#endif
    return Loops::plain;
}

void decode_with(Loops loops, std::span<const uint8_t> data, uint32_t n, float* out) {
    switch (loops) {
#if defined(KORVA_PACK_HAS_WIDE)
        case Loops::wide: return wide::decode(data, n, out);
#endif
#if defined(__x86_64__) && defined(__GNUC__)
        case Loops::counting: return counting::decode(data, n, out);
#endif
        default: return plain::decode(data, n, out);
    }
}

uint32_t sample_count(std::span<const uint8_t> data) {
    // The 4-byte header is the caller's guarantee; anything shorter is a bug.
    if (data.size() < 4) std::abort();
    return uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
}

}  // namespace

bool runs_here(Loops loops) {
    switch (loops) {
        case Loops::best:
        case Loops::plain: return true;
#if defined(__x86_64__) && defined(__GNUC__)
        case Loops::counting: return has_counting();
#endif
#if defined(KORVA_PACK_HAS_WIDE)
        case Loops::wide: return has_counting() && cpu_has_avx2();
#endif
        default: return false;
    }
}

std::vector<float> unpack(std::span<const uint8_t> data) { return unpack(data, Loops::best); }

std::vector<float> unpack(std::span<const uint8_t> data, Loops loops) {
    const uint32_t n = sample_count(data);
    if (n == 0) return {};
    if (loops == Loops::best || !runs_here(loops)) loops = best_loops();
    std::vector<float> out;
    reserve_large(out, n);
    out.resize(n);
    decode_with(loops, data, n, out.data());
    return out;
}

}  // namespace korva::pack
