#include "korva/pack.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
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
// Parts decoded side by side at once, at most.
constexpr size_t LANES = 2;

// Where every stream starts: after the count, before any sample.
constexpr Split ORIGIN{0, 32, 0, 0};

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

// The codes of the blocks in hand of up to LANES parts side by side, each code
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

size_t decode_with(Loops loops, std::span<const uint8_t> data, uint32_t n, std::span<const Split> starts, float* out) {
    switch (loops) {
#if defined(KORVA_PACK_HAS_WIDE)
        case Loops::wide: return wide::decode(data, n, starts, out);
#endif
#if defined(__x86_64__) && defined(__GNUC__)
        case Loops::counting: return counting::decode(data, n, starts, out);
#endif
        default: return plain::decode(data, n, starts, out);
    }
}

uint32_t sample_count(std::span<const uint8_t> data) {
    // The 4-byte header is the caller's guarantee; anything shorter is a bug.
    if (data.size() < 4) std::abort();
    return uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
}

bool parse_number(std::string_view& line, uint64_t max, uint64_t& out) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    const auto r = std::from_chars(line.data(), line.data() + line.size(), out);
    if (r.ec != std::errc() || out > max) return false;
    line.remove_prefix(static_cast<size_t>(r.ptr - line.data()));
    return true;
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

std::vector<float> unpack(std::span<const uint8_t> data) { return unpack(data, {}); }

std::vector<float> unpack(std::span<const uint8_t> data, std::span<const Split> splits, size_t* held, Loops loops) {
    const uint32_t n = sample_count(data);
    if (held != nullptr) *held = 0;
    if (n == 0) return {};
    std::vector<Split> starts{ORIGIN};
    for (const Split& s : splits) {
        if (s.sample % BLOCK != 0 || s.sample <= starts.back().sample || s.sample >= n) continue;
        if (s.bit > uint64_t{8} * data.size()) continue;
        starts.push_back(s);
    }
    if (loops == Loops::best || !runs_here(loops)) loops = best_loops();
    // The parts write their samples in no one order, so the vector has its
    // final size from the start.
    std::vector<float> out;
    reserve_large(out, n);
    out.resize(n);
    const size_t h = decode_with(loops, data, n, starts, out.data());
    if (held != nullptr) *held = h;
    return out;
}

std::vector<Split> splits_at(std::span<const uint8_t> data, std::span<const uint32_t> samples) {
    const uint32_t n = sample_count(data);
    std::vector<uint32_t> at;
    for (uint32_t s : samples)
        if (s % BLOCK == 0 && s > (at.empty() ? 0 : at.back()) && s < n) at.push_back(s);
    std::vector<float> out(n);
    return plain::states(data, at, out.data());
}

std::vector<Split> make_splits(std::span<const uint8_t> data) {
    // Parts of equal numbers of blocks, which the decoding takes side by side
    // a block of each at a time.
    const uint32_t blocks = (sample_count(data) + BLOCK - 1) / BLOCK;
    std::vector<uint32_t> at;
    for (size_t i = 1; i < LANES; ++i) at.push_back(static_cast<uint32_t>(blocks * i / LANES) * BLOCK);
    return splits_at(data, at);
}

std::vector<Split> parse_splits(std::string_view text) {
    std::vector<Split> splits;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() == '#') continue;
        uint64_t f[4];
        bool ok = true;
        for (unsigned i = 0; i < 4 && ok; ++i) ok = parse_number(line, i == 1 ? UINT64_MAX : UINT32_MAX, f[i]);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!ok || !line.empty()) continue;
        splits.push_back({static_cast<uint32_t>(f[0]), f[1], static_cast<uint32_t>(f[2]), static_cast<uint32_t>(f[3])});
    }
    return splits;
}

std::string format_splits(std::span<const Split> splits) {
    std::string text;
    for (const Split& s : splits)
        text += std::to_string(s.sample) + ' ' + std::to_string(s.bit) + ' ' + std::to_string(s.x) + ' ' +
                std::to_string(s.d) + '\n';
    return text;
}

}  // namespace korva::pack
