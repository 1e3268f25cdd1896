// The state restore under random and mutated texts (a seeded loop): never a
// crash, every answer is restored or refused, a refused text changes nothing,
// and a restored one leaves every parameter in range.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "state.hpp"
#include "test_stream.hpp"

namespace korva::vst3 {
namespace {

const std::vector<std::string> SEEDS = {
    R"({"version":"0.1.0","params":{"bass":1.0,"beat":1,"drums":1.0,"music":1.0,"sound":"soul","voice":1.0},"fields":{}})",
    R"({"version":"0.1.0","params":{"bass":0.25,"beat":9999,"drums":1.9952624,"music":0.0,"sound":"gospel","voice":1e-05},"fields":{}})",
    R"({"params":{"sound":"cold","beat":-3,"drums":"x","voice":[1],"music":{"a":null}}})",
};

// Pieces a mutation may splice in: JSON syntax, ids and awkward numbers.
const std::vector<std::string> TOKENS = {
    "{", "}", "[", "]", ":", ",", "\"", "\\", "\\u0000", "\\ud800", "null", "true", "false", "-", "0", "-0",
    "1e999", "1e-999", "NaN", "Infinity", "9223372036854775808", "-9223372036854775809", "1.5", "\"params\"",
    "\"sound\"", "\"beat\"", "\"drums\"", "\"stadium\"", "\xff", "\xc3\xa9", "\xf0\x9f\x8e\xb5", " ", "\n", "/*", std::string(1, '\0'),
};

std::string mutate(std::string text, std::mt19937& rng) {
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    const size_t edits = 1 + pick(4);
    for (size_t e = 0; e < edits; ++e) {
        const size_t at = text.empty() ? 0 : pick(text.size() + 1);
        switch (pick(6)) {
            case 0:  // flip a byte
                if (!text.empty()) text[std::min(at, text.size() - 1)] ^= static_cast<char>(1 + pick(255));
                break;
            case 1:  // drop a run
                if (at < text.size()) text.erase(at, 1 + pick(8));
                break;
            case 2:  // insert a token
                text.insert(std::min(at, text.size()), TOKENS[pick(TOKENS.size())]);
                break;
            case 3:  // cut the end
                text.resize(std::min(at, text.size()));
                break;
            case 4:  // duplicate a run
                if (at < text.size()) text.insert(at, text.substr(at, 1 + pick(16)));
                break;
            default:  // a random byte
                text.insert(std::min(at, text.size()), 1, static_cast<char>(pick(256)));
                break;
        }
    }
    return text;
}

std::string random_bytes(std::mt19937& rng) {
    std::string s(std::uniform_int_distribution<size_t>(0, 200)(rng), '\0');
    for (char& c : s) c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
    return s;
}

std::string saved(const testing::Instance& p) {
    testing::MemoryStream out;
    EXPECT_EQ(p.component()->getState(&out), Steinberg::kResultOk);
    return out.bytes;
}

TEST(StateFuzz, RandomAndMutatedTexts) {
    testing::Instance p;
    std::mt19937 rng(0x4b6f7276);
    size_t restored = 0, refused = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        if (i % 10 == 0) {
            text = random_bytes(rng);
        } else {
            text = mutate(SEEDS[static_cast<size_t>(i) % SEEDS.size()], rng);
        }
        const std::string before = saved(p);
        testing::MemoryStream in(text, 1 + static_cast<size_t>(i % 7));
        const Steinberg::tresult r = p.component()->setState(&in);
        ASSERT_TRUE(r == Steinberg::kResultOk || r == Steinberg::kResultFalse) << text;
        const std::string after = saved(p);
        if (r == Steinberg::kResultFalse) {
            ++refused;
            ASSERT_EQ(after, before) << "refused text changed the state: " << text;
        } else {
            ++restored;
            const plugin::ParamValues v = p->state_values();
            for (const plugin::ParamRow& row : plugin::PARAM_TABLE) {  // a style, beat 1..9999, gains 0..+6 dB
                ASSERT_GE(v[row.index], row.min) << row.id;
                ASSERT_LE(v[row.index], row.max) << row.id;
            }
            // What was restored saves and restores to itself.
            ASSERT_EQ(plugin::read_state(after, plugin::ParamValues{}).value(), v);
        }
    }
    // The mutations reach both outcomes, or the loop tests little.
    EXPECT_GT(restored, 1000u);
    EXPECT_GT(refused, 1000u);
}

}  // namespace
}  // namespace korva::vst3
