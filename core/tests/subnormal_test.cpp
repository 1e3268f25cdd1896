#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <vector>

#include "korva/subnormal.hpp"

using namespace korva;

namespace {

uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }

// What goes in and the bits that must come out: below FLT_MIN a zero of the
// same sign, everything else (NaN payloads too) untouched.
struct Case {
    uint32_t in, out;
};
const Case CASES[] = {
    {0x00000000u, 0x00000000u},  // +0
    {0x80000000u, 0x80000000u},  // -0
    {0x00000001u, 0x00000000u},  // smallest subnormal
    {0x80000001u, 0x80000000u},
    {0x007fffffu, 0x00000000u},  // largest subnormal
    {0x807fffffu, 0x80000000u},
    {0x00800000u, 0x00800000u},  // FLT_MIN
    {0x80800000u, 0x80800000u},
    {0x00800001u, 0x00800001u},
    {0x3f800000u, 0x3f800000u},  // 1
    {0xbf800000u, 0xbf800000u},
    {0x7f7fffffu, 0x7f7fffffu},  // FLT_MAX
    {0x7f800000u, 0x7f800000u},  // infinities
    {0xff800000u, 0xff800000u},
    {0x7fc00001u, 0x7fc00001u},  // NaNs
    {0xff800001u, 0xff800001u},
};

}  // namespace

TEST(Subnormal, FlushKeepsTheSignAndOnlyTouchesValuesBelowFltMin) {
    for (const Case& c : CASES) {
        EXPECT_EQ(bits(flush_subnormal(std::bit_cast<float>(c.in))), c.out) << std::hex << c.in;
    }
    // Every length and offset through the vector forms and their tails.
    std::vector<float> in;
    for (size_t r = 0; r < 5; ++r)
        for (const Case& c : CASES) in.push_back(std::bit_cast<float>(c.in));
    for (size_t offset = 0; offset < 9; ++offset)
        for (size_t n = 0; offset + n <= in.size(); n += 1 + n / 8) {
            std::vector<float> v = in;
            flush_subnormals(std::span<float>(v).subspan(offset, n));
            for (size_t i = 0; i < v.size(); ++i) {
                const uint32_t want = i >= offset && i < offset + n ? CASES[i % std::size(CASES)].out : bits(in[i]);
                ASSERT_EQ(bits(v[i]), want) << "offset " << offset << ", length " << n << ", index " << i;
            }
        }
}
