// The saved text: its exact form, and how a restore treats each member.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "param_table.hpp"
#include "state.hpp"
#include "test_stream.hpp"

namespace korva::vst3 {
namespace {

using plugin::float_text;
using plugin::ParamIndex;
using plugin::read_state;
using plugin::write_state;
using plugin::ParamValues;

// The comparison is byte for byte, so it pins the member order, the absence of spaces, whole gains
// written as 1.0 rather than 1, and an empty "fields" object. A change to any of these in the
// writer shows up here.
const char* const DEFAULT_TEXT =
    R"({"version":"0.1.0","params":{"bass":1.0,"beat":1,"drums":1.0,"music":1.0,"sound":"soul","voice":1.0},"fields":{}})";

TEST(SavedState, DefaultsGiveTheExactText) { EXPECT_EQ(write_state({}).value(), DEFAULT_TEXT); }

TEST(SavedState, SoundIsStoredByStyleId) {
    ParamValues v;
    v[ParamIndex::style] = 3;
    EXPECT_NE(write_state(v)->find(R"("sound":"cold")"), std::string::npos);
    v[ParamIndex::style] = 6;
    EXPECT_NE(write_state(v)->find(R"("sound":"gospel")"), std::string::npos);
}

// The shortest decimal that still identifies the float is expected, with ".0" kept on whole
// values. 0.5011872f and 0.50118715f are neighbouring floats, so the second needs its eighth digit
// to stay distinct.
TEST(SavedState, GainsAreShortestFloatTexts) {
    const struct {
        float value;
        const char* text;
    } cases[] = {{1.0f, "1.0"},          {0.0f, "0.0"},     {0.5011872f, "0.5011872"}, {1.9952624f, "1.9952624"},
                 {0.25f, "0.25"},        {1e-05f, "1e-05"}, {0.1f, "0.1"},             {0.50118715f, "0.50118715"}};
    for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.value;
}

TEST(SavedState, NonFiniteGainCannotBeWritten) {
    ParamValues v;
    v[ParamIndex::music] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(write_state(v).has_value());
}

// Every gain the text can hold reads back as the same float (seeded sample
// over the whole range, plus the edges).
TEST(SavedState, GainsReadBackBitForBit) {
    std::mt19937 rng(20261221);
    std::uniform_int_distribution<uint32_t> bits(0, 0x3FFF6000u);  // 0 .. just past 1.9952624
    for (int i = 0; i < 50000; ++i) {
        uint32_t b = bits(rng);
        float g;
        std::memcpy(&g, &b, sizeof g);
        if (!(g <= 1.9952624f)) continue;
        ParamValues v;
        v[ParamIndex::bass] = g;
        const auto back = read_state(write_state(v).value(), ParamValues{});
        ASSERT_TRUE(back.has_value());
        ASSERT_EQ(std::memcmp(&(*back)[ParamIndex::bass], &g, sizeof g), 0) << float_text(g);
    }
}

TEST(SavedState, RestoreTreatsEachMember) {
    ParamValues current;
    current[ParamIndex::style] = 2;
    current[ParamIndex::beat] = 500;
    current[ParamIndex::drums] = 0.5f;
    const struct {
        const char* name;
        const char* text;
        ParamValues expected;
    } cases[] = {
        {"all members", R"({"version":"0.1.0","params":{"bass":0.25,"beat":42,"drums":1.5,"music":0.0,"sound":"gospel","voice":1.0},"fields":{}})",
         {6, 42, 1.5f, 0.25f, 0.0f, 1.0f}},
        {"missing members keep", R"({"params":{}})", current},
        {"unknown members ignored", R"({"params":{"tempo":3,"beat":7},"extra":[1,2]})", {2, 7, 0.5f, 1.0f, 1.0f, 1.0f}},
        {"sound not a style id", R"({"params":{"sound":"Gospel"}})", current},
        {"sound as index", R"({"params":{"sound":6}})", current},
        {"beat clamped low", R"({"params":{"beat":0}})", {2, 1, 0.5f, 1.0f, 1.0f, 1.0f}},
        {"beat clamped high", R"({"params":{"beat":123456789012}})", {2, 9999, 0.5f, 1.0f, 1.0f, 1.0f}},
        {"beat negative", R"({"params":{"beat":-5}})", {2, 1, 0.5f, 1.0f, 1.0f, 1.0f}},
        {"beat whole float", R"({"params":{"beat":12.0}})", {2, 12, 0.5f, 1.0f, 1.0f, 1.0f}},
        {"beat fraction", R"({"params":{"beat":7.5}})", current},
        {"beat as text", R"({"params":{"beat":"7"}})", current},
        {"gain clamped high", R"({"params":{"drums":12}})", {2, 500, 1.9952624f, 1.0f, 1.0f, 1.0f}},
        {"gain clamped low", R"({"params":{"drums":-1}})", {2, 500, 0.0f, 1.0f, 1.0f, 1.0f}},
        {"gain huge", R"({"params":{"drums":1e300}})", {2, 500, 1.9952624f, 1.0f, 1.0f, 1.0f}},
        {"gain as bool", R"({"params":{"drums":true}})", current},
        {"gain as null", R"({"params":{"drums":null}})", current},
    };
    for (const auto& c : cases) {
        const auto v = read_state(c.text, current);
        ASSERT_TRUE(v.has_value()) << c.name;
        EXPECT_EQ(*v, c.expected) << c.name;
    }
}

// "Key" is saved by name only when it is not Auto, so a state for Auto is the
// text above; a state without it (every state saved before there was a Key)
// restores Auto, whatever the key was.
TEST(SavedState, KeyIsSavedByNameOnlyWhenSet) {
    const char* names[] = {"C minor", "C# minor", "D minor", "Eb minor", "E minor", "F minor",
                           "F# minor", "G minor", "Ab minor", "A minor", "Bb minor", "B minor"};
    for (size_t k = 0; k < std::size(names); ++k) {
        ParamValues v;
        v[ParamIndex::key] = static_cast<float>(k + 1);
        const std::string text = write_state(v).value();
        EXPECT_EQ(text, std::string(R"({"version":"0.1.0","params":{"bass":1.0,"beat":1,"drums":1.0,"key":")") +
                            names[k] + R"(","music":1.0,"sound":"soul","voice":1.0},"fields":{}})");
        EXPECT_EQ(read_state(text, ParamValues{}), v) << names[k];
    }

    ParamValues current;
    current[ParamIndex::style] = 2;
    current[ParamIndex::key] = 5;
    const struct {
        const char* name;
        const char* text;
        float key;
    } cases[] = {
        {"by name", R"({"params":{"key":"A minor"}})", 10},
        {"a state without it", R"({"params":{}})", 0},
        {"today's default state", DEFAULT_TEXT, 0},
        {"Auto by name", R"({"params":{"key":"Auto"}})", 0},
        {"not a key name", R"({"params":{"key":"a minor"}})", 0},
        {"as an index", R"({"params":{"key":10}})", 0},
    };
    for (const auto& c : cases) {
        const auto v = read_state(c.text, current);
        ASSERT_TRUE(v.has_value()) << c.name;
        EXPECT_EQ((*v)[ParamIndex::key], c.key) << c.name;
        EXPECT_EQ((*v)[ParamIndex::style], c.text == DEFAULT_TEXT ? 0.0f : 2.0f) << c.name;
    }
}

TEST(SavedState, TextsThatAreNoStateAreRefused) {
    const char* refused[] = {"",
                             "not json",
                             "[]",
                             "42",
                             R"("params")",
                             R"({"version":"0.1.0"})",
                             R"({"params":[1,2]})",
                             R"({"params":"soul"})",
                             R"({"params":{"beat":1})",
                             R"({"params":{}} trailing)",
                             // Beyond a double: the JSON reader cannot hold it.
                             R"({"params":{"drums":1e999}})"};
    for (const char* text : refused) EXPECT_FALSE(read_state(text, ParamValues{}).has_value()) << text;
}

// Through the component: short reads, the two ways streams end, and errors.
TEST(ComponentState, StreamsAreReadToTheEnd) {
    const std::string saved = R"({"params":{"sound":"cold","beat":9}})";
    struct Case {
        const char* name;
        size_t chunk;
        Steinberg::tresult at_end;
        size_t fail_at;
        bool restores;
    } cases[] = {
        {"whole", SIZE_MAX, Steinberg::kResultOk, SIZE_MAX, true},
        {"one byte per read", 1, Steinberg::kResultOk, SIZE_MAX, true},
        {"false with the last bytes", 5, Steinberg::kResultFalse, SIZE_MAX, true},
        {"error part-way", 4, Steinberg::kResultOk, 8, false},
    };
    for (const Case& c : cases) {
        testing::Instance p;
        testing::MemoryStream in(saved, c.chunk);
        in.end_result = c.at_end;
        in.fail_at = c.fail_at;
        const Steinberg::tresult r = p.component()->setState(&in);
        EXPECT_EQ(r == Steinberg::kResultOk, c.restores) << c.name;
        EXPECT_EQ(p->state_values()[ParamIndex::style], c.restores ? 3u : 0u) << c.name;
        testing::MemoryStream out({}, 3);  // short writes
        EXPECT_EQ(p.component()->getState(&out), Steinberg::kResultOk);
        EXPECT_EQ(out.bytes, write_state(p->state_values()).value()) << c.name;
    }
    testing::Instance p;
    EXPECT_EQ(p.component()->setState(nullptr), Steinberg::kResultFalse);
    EXPECT_EQ(p.component()->getState(nullptr), Steinberg::kResultFalse);
    // The controller side keeps no state of its own.
    testing::MemoryStream out;
    EXPECT_EQ(p.controller()->getState(&out), Steinberg::kResultOk);
    EXPECT_TRUE(out.bytes.empty());
}

}  // namespace
}  // namespace korva::vst3
