#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <latch>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "korva/bank.hpp"

using namespace korva;

namespace {

constexpr double PI = 3.14159265358979323846;

// A Hann-windowed copy of a stretch of sound.
std::vector<double> windowed(std::span<const float> x) {
    std::vector<double> w(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        w[i] = double(x[i]) * (0.5 - 0.5 * std::cos(2.0 * PI * (double(i) + 0.5) / double(x.size())));
    return w;
}

// Magnitude of the windowed sound's partial at `hz`, at 32000 Hz (Goertzel).
double partial(const std::vector<double>& w, double hz) {
    const double k = 2.0 * std::cos(2.0 * PI * hz / 32000.0);
    double s1 = 0, s2 = 0;
    for (double v : w) {
        const double s = v + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2));
}

// A stream of `n` samples with no coded data: they all decode to zero.
std::vector<uint8_t> silent_stream(uint32_t n) {
    return {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
}

}  // namespace

TEST(BankIndex, OneLine) {
    struct Case {
        const char* line;
        bool accepted;
        float pitch = 0;
        uint64_t offset = 0, length = 0;
    };
    const Case cases[] = {
        {"kick 0 0 10", true, 0, 0, 10},
        {"kick 0 0 10 extra fields ignored", true, 0, 0, 10},
        {"  \t kick  1.5\t2   3  ", true, 1.5f, 2, 3},
        {"kick\xE3\x80\x80" "2\xC2\xA0" "3\xE2\x80\x83" "4", true, 2, 3, 4},  // U+3000, U+00A0, U+2003
        {"kick +2 +3 +4", true, 2, 3, 4},
        {"kick -2.5e1 0 1", true, -25, 0, 1},
        {"kick .5 0 1", true, 0.5f, 0, 1},
        {"kick 5. 0 1", true, 5, 0, 1},
        {"kick 0 0", false},
        {"kick C4 0 1", false},
        {"kick +-1 0 1", false},
        {"kick 1e 0 1", false},
        {"kick inf 0 1", false},
        {"kick 0 -0 1", false},
        {"kick 0 0 1e1", false},
        {"kick 0 0x0 1", false},
        {"kick 0 0 +", false},
        {"kick 0 18446744073709551616 0", false},   // 2^64 overflows
        {"kick 0 18446744073709551615 11", false},  // the sum must not wrap
        {"kick 0 2001 0", false},                   // starts past the end
        {"kick 0 2000 0", true, 0, 2000, 0},
        {"kick 0 1000 1000", true, 0, 1000, 1000},  // ends exactly at the end
        {"kick 0 1000 1001", false},
        {"kick\xE2\x80" "A0 0 1", false},  // broken UTF-8 is not white space
    };
    const uint64_t sample_count = 2000;
    for (const Case& c : cases) {
        const std::vector<Recording> sounds = parse_index(c.line, sample_count);
        ASSERT_EQ(sounds.size(), c.accepted ? 1u : 0u) << c.line;
        if (!c.accepted) continue;
        EXPECT_EQ(sounds[0].name, "kick") << c.line;
        EXPECT_EQ(sounds[0].pitch, c.pitch) << c.line;
        EXPECT_EQ(sounds[0].offset, c.offset) << c.line;
        EXPECT_EQ(sounds[0].length, c.length) << c.line;
    }
}

TEST(BankIndex, LineEndsAndBlankLines) {
    const char* texts[] = {
        "a 1 0 1\nb 2 1 1\nc 3 2 1",
        "a 1 0 1\r\nb 2 1 1\r\nc 3 2 1\r\n",
        "\n \t\na 1 0 1\n\nb 2 1 1\n   \nc 3 2 1\n",
    };
    for (const char* text : texts) {
        const std::vector<Recording> sounds = parse_index(text, 3);
        ASSERT_EQ(sounds.size(), 3u) << text;
        EXPECT_EQ(sounds[0].name, "a");
        EXPECT_EQ(sounds[1].name, "b");
        EXPECT_EQ(sounds[2].name, "c");
        EXPECT_EQ(sounds[2].pitch, 3.0f);
    }
    EXPECT_TRUE(parse_index("", 3).empty());
    EXPECT_TRUE(parse_index("\n", 3).empty());
}

TEST(BankIndex, PitchIsRoundedOnceToFloat) {
    EXPECT_EQ(parse_index("piano 36.05263379186209 0 1", 1).at(0).pitch, 36.05263379186209f);
    // 1 + 2^-24 + 2^-60: through a double it would land on the halfway point
    // and round to 1.0; rounded once it is 1 + 2^-23.
    const auto s = parse_index("x 1.000000059604644776257986737988403547205962240695953369140625 0 1", 1);
    EXPECT_EQ(s.at(0).pitch, 1.00000011920928955078125f);
}

TEST(Bank, FromPackedKeepsLineOrderAndDuplicates) {
    const char* index = "snare 0 0 4\nkick 0 4 4\nsnare 0 8 2\nbad line\nkick 0 9 2\nSnare 0 0 1";
    const Bank bank = Bank::from_packed(silent_stream(10), index);
    EXPECT_EQ(bank.samples, std::vector<float>(10, 0.0f));
    EXPECT_EQ(bank.rate, 32000.0f);
    ASSERT_EQ(bank.sounds.size(), 4u);  // "kick 0 9 2" runs past the end

    const auto snares = sounds_named(bank, "snare");
    ASSERT_EQ(snares.size(), 2u);
    EXPECT_EQ(snares[0]->offset, 0u);
    EXPECT_EQ(snares[1]->offset, 8u);
    EXPECT_EQ(sounds_named(bank, "kick").size(), 1u);
    EXPECT_EQ(sounds_named(bank, "Snare").size(), 1u);
    EXPECT_TRUE(sounds_named(bank, "snar").empty());
    EXPECT_TRUE(sounds_named(bank, "snare ").empty());
    EXPECT_TRUE(sounds_named(bank, "").empty());
}

TEST(Bank, EmptyIndexIsAValidBank) {
    const Bank bank = Bank::from_packed(silent_stream(3), "");
    EXPECT_EQ(bank.samples.size(), 3u);
    EXPECT_TRUE(bank.sounds.empty());
    EXPECT_TRUE(sounds_named(bank, "kick").empty());
}

TEST(BuiltinBank, BuiltOnceAcrossThreads) {
    std::latch go(2);
    const Bank* seen[2] = {};
    std::thread a([&] { go.arrive_and_wait(); seen[0] = &builtin_bank(); });
    std::thread b([&] { go.arrive_and_wait(); seen[1] = &builtin_bank(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &builtin_bank());
}

TEST(BuiltinBank, MatchesItsIndex) {
    const std::string_view index = builtin_index();
    EXPECT_EQ(index.size(), 2322u);
    EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 75);
    EXPECT_TRUE(index.starts_with("piano 36.05263379186209 0 83200\n"));
    EXPECT_TRUE(index.ends_with("\nooh 64 3797739 20800"));

    const Bank& bank = builtin_bank();
    EXPECT_EQ(bank.samples.size(), 3818539u);
    ASSERT_EQ(bank.sounds.size(), 76u);
    uint64_t next = 0;
    std::map<std::string, int> variants;
    for (const Recording& s : bank.sounds) {
        EXPECT_EQ(s.offset, next) << s.name;
        next = s.offset + s.length;
        ++variants[s.name];
    }
    EXPECT_EQ(next, bank.samples.size());
    const std::map<std::string, int> expect = {
        {"piano", 8}, {"organ", 3}, {"vln", 6}, {"cel", 6},  {"vsp", 6},   {"harp", 6},  {"tpt", 6},   {"tbn", 5},
        {"bass", 4},  {"kick", 2},  {"snare", 2}, {"boom", 1}, {"timp", 3}, {"hat", 1},  {"ohat", 1},  {"crash", 1},
        {"tamb", 1},  {"shk", 1},   {"anvil", 1}, {"brake", 1}, {"chop", 9}, {"ooh", 2},
    };
    EXPECT_EQ(variants, expect);
    EXPECT_EQ(bank.sounds[0].pitch, 36.05263379186209f);
    EXPECT_EQ(bank.sounds[55].pitch, 41.6f);
}

TEST(BuiltinBank, EverySoundIsRecorded) {
    // Each recording starts at its attack, stays within full scale and is
    // neither silent nor clipped. It speaks (comes within 20 dB of its peak)
    // within 30 ms, except the held violin and cello, which swell in under
    // the bow.
    const Bank& bank = builtin_bank();
    for (const Recording& s : bank.sounds) {
        float peak = 0, head = 0;
        for (uint64_t i = 0; i < s.length; ++i) {
            const float v = std::abs(bank.samples[s.offset + i]);
            peak = std::max(peak, v);
            if (i < 320) head = std::max(head, v);  // first 10 ms
        }
        EXPECT_GT(peak, 0.5f) << s.name << " at " << s.offset;
        EXPECT_LE(peak, 1.0f) << s.name << " at " << s.offset;
        EXPECT_GT(head, 0.001f) << s.name << " at " << s.offset;
        uint64_t speaks = 0;
        while (std::abs(bank.samples[s.offset + speaks]) < 0.1f * peak) ++speaks;
        if (s.name != "vln" && s.name != "cel") {
            EXPECT_LE(speaks, 960u) << s.name << " at " << s.offset;
        }
    }
}

TEST(BuiltinBank, EveryPitchedSoundIsHeardInItsRegister) {
    // A sampled note's partials below its pitch come from a waveform whose
    // period spans several of the note's, so they sit at whole fractions of
    // it: an organ's 16- and 32-foot stops at a half and a quarter. None of
    // them more than a fifth below may outweigh the partial at the pitch.
    const Bank& bank = builtin_bank();
    int pitched = 0;
    for (size_t line = 0; line < bank.sounds.size(); ++line) {
        const Recording& s = bank.sounds[line];
        if (s.pitch == 0.0f) continue;  // drums
        ++pitched;
        const uint64_t from = 1600, to = std::min<uint64_t>(s.length - 3200, 32000);  // 50 ms to 1 s
        const std::vector<double> w = windowed({bank.samples.data() + s.offset + from, to - from});
        const double hz = 440.0 * std::pow(2.0, (double(s.pitch) - 69.0) / 12.0);
        const double at_pitch = partial(w, hz);
        for (int below = 2; below <= 4; ++below)
            EXPECT_LT(partial(w, hz / below), at_pitch)
                << "line " << line + 1 << " " << s.name << ": 1/" << below << " of " << hz << " Hz";
    }
    EXPECT_EQ(pitched, 64);
}
