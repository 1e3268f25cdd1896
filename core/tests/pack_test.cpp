#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compose/random.hpp"
#include "korva/bank.hpp"
#include "korva/pack.hpp"

using korva::pack::unpack;

namespace {

// Builds a stream bit by bit: a sample count, then fields most significant bit
// first with no alignment anywhere.
class StreamWriter {
public:
    explicit StreamWriter(uint32_t n) : bytes_{uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)} {}

    // Bits written as text, e.g. "110 01"; spaces are for reading only.
    StreamWriter& bits(const std::string& text) {
        for (char c : text)
            if (c == '0' || c == '1') bit(c == '1');
        return *this;
    }
    StreamWriter& value(uint32_t v, unsigned width) {
        for (unsigned i = width; i-- > 0;) bit((v >> i) & 1u);
        return *this;
    }
    StreamWriter& ones(unsigned count) {
        for (unsigned i = 0; i < count; ++i) bit(true);
        return *this;
    }
    // A normal-form code: q ones, a zero, then k remainder bits.
    StreamWriter& code(uint32_t u, unsigned k) {
        ones(u >> k);
        bit(false);
        return value(u & ((uint64_t{1} << k) - 1), k);
    }
    std::vector<uint8_t> bytes() const { return bytes_; }

private:
    void bit(bool one) {
        if (used_ % 8 == 0) bytes_.push_back(0);
        if (one) bytes_.back() |= uint8_t(0x80u >> (used_ % 8));
        ++used_;
    }
    std::vector<uint8_t> bytes_;
    size_t used_ = 0;
};

uint32_t zigzag(int32_t e) { return (uint32_t(e) << 1) ^ uint32_t(e >> 31); }

std::vector<float> scaled(const std::vector<int64_t>& xs) {
    std::vector<float> out;
    for (int64_t x : xs) out.push_back(float(int32_t(uint32_t(x))) * 3.0517578125e-05f);
    return out;
}

// Mostly small residuals for each block's k, with now and then a long run of
// ones (up to 23) or an escape among them, and blocks of every small k: codes
// of very different lengths side by side, as in recorded sounds. The decoded
// integers go to `expect`.
std::vector<uint8_t> mixed_stream(uint32_t seed, uint32_t n, std::vector<int64_t>& expect) {
    korva::Random rng{seed};
    StreamWriter w(n);
    int64_t x1 = 0, x2 = 0;
    for (uint32_t start = 0; start < n; start += 256) {
        const auto k = unsigned(rng.next_index(16));
        w.value(k, 5);
        for (uint32_t j = start; j < std::min(n, start + 256); ++j) {
            const size_t kind = rng.next_index(40);
            uint32_t u = 0;
            if (kind == 0)
                u = uint32_t(rng.next_index(1u << 20));  // an escape
            else if (kind == 1)
                u = (uint32_t(rng.next_index(24)) << k) + uint32_t(rng.next_index(size_t{1} << k));
            else
                u = uint32_t(rng.next_index(size_t{3} << k));
            if ((u >> k) > 23)
                w.ones(24).value(u, 20);
            else
                w.code(u, k);
            const int32_t e = int32_t((u >> 1) ^ (0u - (u & 1u)));
            const int64_t x = int32_t(uint32_t(e + 2 * x1 - x2));
            expect.push_back(x);
            x2 = x1;
            x1 = x;
        }
    }
    return w.bytes();
}

}  // namespace

TEST(Pack, EmptyStreamIgnoresTrailingBytes) {
    EXPECT_TRUE(unpack(StreamWriter(0).bytes()).empty());
    EXPECT_TRUE(unpack(StreamWriter(0).bits("11111111 10101010").bytes()).empty());
}

TEST(Pack, HandWrittenStreams) {
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        std::vector<int64_t> expect;  // decoded integers, before scaling
    };
    const Case cases[] = {
        {"truncated right after the header decodes to silence", StreamWriter(4).bytes(), {0, 0, 0, 0}},
        {"k = 0: a lone zero-bit is residual 0, unary prefixes carry the rest",
         StreamWriter(3).value(0, 5).bits("0 10 110").bytes(),
         {0, -1, -1}},  // e = 0, -1, 1
        {"residuals 1, 0, 0 extend the line", StreamWriter(4).value(0, 5).bits("110 0 0 0").bytes(), {1, 2, 3, 4}},
        {"data ending early keeps extending the line",
         StreamWriter(6).value(3, 5).code(zigzag(5), 3).code(zigzag(-3), 3).bytes(),
         {5, 7, 9, 11, 13, 15}},
        {"q = 23 is still the normal form, followed by k bits",
         StreamWriter(1).value(2, 5).ones(23).bits("0 01").bytes(),
         {-47}},  // u = 23 * 4 + 1
        {"24 ones are the escape: the 20-bit value follows, no zero-bit",
         StreamWriter(2).value(2, 5).ones(24).value(0x12344, 20).bits("0 00").bytes(),
         {0x12344 / 2, 0x12344}},
        {"k = 31 remainders", StreamWriter(1).value(31, 5).bits("0").value(4, 31).bytes(), {2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unpack(c.stream), scaled(c.expect)) << c.what;
    }
}

TEST(Pack, BlocksOf256EachWithTheirOwnParameter) {
    // One full block of k = 0 zeros, then a block of one sample with k = 3.
    StreamWriter w(257);
    w.value(0, 5);
    for (int i = 0; i < 256; ++i) w.bits("0");
    w.value(3, 5).code(zigzag(-3), 3);
    std::vector<int64_t> expect(256, 0);
    expect.push_back(-3);
    EXPECT_EQ(unpack(w.bytes()), scaled(expect));

    // N = 256 is a single block: the bits after it are not another header.
    StreamWriter one(256);
    one.value(1, 5);
    for (int i = 0; i < 256; ++i) one.code(0, 1);
    one.bits("11111111 11111111");
    EXPECT_EQ(unpack(one.bytes()), std::vector<float>(256, 0.0f));
}

TEST(Pack, ScaleIsOneOver32768) {
    // x = 32768, then -32768 (= -98304 + 2 * 32768 - 0).
    StreamWriter w(2);
    w.value(0, 5).ones(24).value(zigzag(32768), 20).ones(24).value(zigzag(-98304), 20);
    EXPECT_EQ(unpack(w.bytes()), (std::vector<float>{1.0f, -1.0f}));
}

TEST(Pack, PredictorWrapsAround) {
    // One large residual, then the data ends: the line x = e * (n + 1) runs past
    // 2^31 and wraps instead of saturating.
    const int32_t e = 524287;
    const uint32_t n = 4200;
    StreamWriter w(n);
    w.value(0, 5).ones(24).value(zigzag(e), 20);
    std::vector<int64_t> expect;
    for (uint32_t i = 0; i < n; ++i) expect.push_back(int64_t{e} * (i + 1));
    const std::vector<float> out = unpack(w.bytes());
    EXPECT_EQ(out, scaled(expect));
    EXPECT_LT(out.back(), 0.0f);
}

TEST(Pack, RandomStreamsAtEveryAlignment) {
    // Random residuals coded with random k per block; the 5-bit headers and the
    // odd code lengths put fields across every byte boundary.
    korva::Random rng{7};
    for (uint32_t n : {1u, 255u, 256u, 257u, 1000u}) {
        StreamWriter w(n);
        std::vector<int64_t> expect;
        int64_t x1 = 0, x2 = 0;
        for (uint32_t start = 0; start < n; start += 256) {
            const auto k = unsigned(rng.next_index(32));
            w.value(k, 5);
            for (uint32_t j = start; j < std::min(n, start + 256); ++j) {
                const int32_t e = int32_t(rng.next_index(2000)) - 1000;
                const uint32_t u = zigzag(e);
                if ((u >> k) > 23)
                    w.ones(24).value(u, 20);
                else
                    w.code(u, k);
                const int64_t x = int32_t(uint32_t(e + 2 * x1 - x2));
                expect.push_back(x);
                x2 = x1;
                x1 = x;
            }
        }
        EXPECT_EQ(unpack(w.bytes()), scaled(expect)) << "n = " << n;
    }
}

TEST(Pack, RandomStreamsWithRunsAndEscapesMixed) {
    for (uint32_t n : {3000u, 4099u}) {
        std::vector<int64_t> expect;
        const std::vector<uint8_t> stream = mixed_stream(11, n, expect);
        EXPECT_EQ(unpack(stream), scaled(expect)) << "n = " << n;
    }
}

namespace {

using korva::pack::Loops;

// Every copy of the decoding loops this processor runs.
std::vector<Loops> loops_here() {
    std::vector<Loops> here;
    for (Loops l : {Loops::plain, Loops::counting, Loops::wide})
        if (korva::pack::runs_here(l)) here.push_back(l);
    return here;
}

struct Stream {
    std::string what;
    std::vector<uint8_t> bytes;
};

// The built-in stream, and long random ones: whole and cut short.
std::vector<Stream> streams() {
    const auto builtin = korva::builtin_pack();
    std::vector<Stream> all{{"built-in", {builtin.begin(), builtin.end()}}};
    for (uint32_t n : {700u, 20000u, 40000u}) {
        std::vector<int64_t> expect;
        all.push_back({"random " + std::to_string(n), mixed_stream(n, n, expect)});
    }
    Stream cut = all.back();
    cut.what += ", cut to 2/3";
    cut.bytes.resize(cut.bytes.size() * 2 / 3);
    all.push_back(cut);
    return all;
}

}  // namespace

TEST(Pack, EveryCopyOfTheLoopsGivesTheSameSamples) {
    for (const Stream& s : streams()) {
        const std::vector<float> expect = unpack(s.bytes);
        for (Loops loops : loops_here()) EXPECT_EQ(unpack(s.bytes, loops), expect) << s.what;
    }
}
