#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korva/styles.hpp"
#include "params.hpp"

namespace kp = korva::plugin;

constexpr float LAST_STYLE = korva::STYLE_COUNT - 1;

TEST(Params, DeclarationOrderIdsAndNumericIds) {
    kp::BeatParams params;
    const auto list = params.entries();
    struct Row {
        const char* id;
        const char* name;
        uint32_t hash;
    };
    const Row expected[] = {{"sound", "Sound", 109627663u}, {"beat", "Beat number", 3019702u},
                            {"drums", "Drums", 95864205u},  {"bass", "Bass", 3016415u},
                            {"music", "Music", 104263205u}, {"voice", "Voice", 112386354u},
                            {"key", "Key", 106079u}};
    ASSERT_EQ(std::size(expected), kp::PARAM_COUNT);
    for (size_t i = 0; i < kp::PARAM_COUNT; ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(list[i].id, expected[i].id);
        EXPECT_EQ(list[i].param->name(), expected[i].name);
        EXPECT_EQ(list[i].hash, expected[i].hash);
        EXPECT_EQ(kp::param_hash(expected[i].id), expected[i].hash);
        EXPECT_EQ(list[i].group, "");
        EXPECT_EQ(params.by_hash(expected[i].hash), list[i].param);
        EXPECT_EQ(params.by_id(expected[i].id), list[i].param);
    }
    EXPECT_EQ(params.by_hash(1), nullptr);
    EXPECT_EQ(params.by_id("Drums"), nullptr);
}

TEST(Params, RangesDefaultsUnitsAndSteps) {
    kp::BeatParams params;
    EXPECT_EQ(params.at(kp::ParamIndex::style).plain(), 0.0f);
    EXPECT_EQ(params.at(kp::ParamIndex::style).max(), LAST_STYLE);
    EXPECT_EQ(params.at(kp::ParamIndex::style).step_count(), korva::STYLE_COUNT - 1);
    EXPECT_EQ(params.at(kp::ParamIndex::style).unit(), "");
    EXPECT_EQ(params.at(kp::ParamIndex::beat).plain(), 1.0f);
    EXPECT_EQ(params.at(kp::ParamIndex::beat).min(), 1.0f);
    EXPECT_EQ(params.at(kp::ParamIndex::beat).max(), 9999.0f);
    EXPECT_EQ(params.at(kp::ParamIndex::beat).step_count(), 9998u);
    for (kp::Param* g : params.gains()) {
        SCOPED_TRACE(std::string(g->name()));
        EXPECT_EQ(g->plain(), 1.0f);
        EXPECT_EQ(g->min(), 0.0f);
        EXPECT_EQ(g->max(), 1.9952624f);
        EXPECT_EQ(g->unit(), " dB");
        EXPECT_EQ(g->unit().size(), 3u);
        EXPECT_EQ(g->step_count(), 0u);
    }
    EXPECT_EQ(params.style_index(), 0u);
    EXPECT_EQ(params.beat_number(), 1u);
}

// The check points lie on a power curve, normalized = (gain / 1.9952624)^p with p about 0.181.
// Unity gain gives 0.5012^0.181, about 0.882, so most of the travel covers quiet gains. Changing
// the curve would give stored or automated normalized values another loudness.
TEST(Params, GainNormalizedCheckPoints) {
    const kp::Param gain = kp::gain_param("Drums");
    EXPECT_NEAR(gain.to_normalized(1.0f), 0.88223519f, 1e-7f);
    EXPECT_NEAR(gain.to_normalized(0.001f), 0.25201604f, 1e-7f);
    EXPECT_EQ(gain.to_normalized(0.0f), 0.0f);
    EXPECT_EQ(gain.to_normalized(5.0f), 1.0f);  // clamped to +6 dB first
    EXPECT_NEAR(gain.to_plain(0.5f), 0.0436903f, 1e-7f);
    EXPECT_EQ(gain.to_plain(0.0f), 0.0f);
    EXPECT_NEAR(gain.to_plain(1.0f), 1.9952624f, 1e-7f);
    // About -27.2 dB: neither -27 nor -6.
    EXPECT_NEAR(20.0f * std::log10(gain.to_plain(0.5f)), -27.19f, 0.02f);
    EXPECT_NEAR(gain.to_plain(gain.to_normalized(0.25f)), 0.25f, 1e-6f);
}

TEST(Params, DiscreteNormalizedScales) {
    kp::BeatParams params;
    EXPECT_EQ(params.at(kp::ParamIndex::style).to_normalized(3.0f), 3.0f / LAST_STYLE);
    EXPECT_EQ(params.at(kp::ParamIndex::style).to_plain(0.5f), 3.0f);
    EXPECT_EQ(params.at(kp::ParamIndex::style).to_plain(0.58f), 3.0f);  // nearest index
    EXPECT_EQ(params.at(kp::ParamIndex::style).to_plain(0.59f), 4.0f);
    EXPECT_EQ(params.at(kp::ParamIndex::beat).to_normalized(1.0f), 0.0f);
    EXPECT_EQ(params.at(kp::ParamIndex::beat).to_normalized(9999.0f), 1.0f);
    EXPECT_EQ(params.at(kp::ParamIndex::beat).to_normalized(5000.0f), 4999.0f / 9998.0f);
    for (float n : {1.0f, 2.0f, 1234.0f, 9998.0f, 9999.0f}) EXPECT_EQ(params.at(kp::ParamIndex::beat).to_plain(params.at(kp::ParamIndex::beat).to_normalized(n)), n);
    params.at(kp::ParamIndex::beat).set_normalized(1.0f);
    EXPECT_EQ(params.beat_number(), 9999u);
    params.at(kp::ParamIndex::style).set_normalized(1.0f);
    EXPECT_EQ(params.style_index(), korva::STYLE_COUNT - 1);
}

TEST(Params, SettersClampRoundAndIgnoreNaN) {
    kp::BeatParams params;
    params.at(kp::ParamIndex::beat).set_plain(7.6f);
    EXPECT_EQ(params.at(kp::ParamIndex::beat).plain(), 8.0f);
    params.at(kp::ParamIndex::beat).set_plain(-3.0f);
    EXPECT_EQ(params.at(kp::ParamIndex::beat).plain(), 1.0f);
    params.at(kp::ParamIndex::beat).set_plain(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(params.at(kp::ParamIndex::beat).plain(), 1.0f);
    params.at(kp::ParamIndex::drums).set_plain(3.0f);
    EXPECT_EQ(params.at(kp::ParamIndex::drums).plain(), 1.9952624f);
    params.at(kp::ParamIndex::drums).set_normalized(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(params.at(kp::ParamIndex::drums).plain(), 1.9952624f);
    EXPECT_TRUE(params.set_plain(kp::param_hash("sound"), 3.0f));
    EXPECT_EQ(params.style_index(), 3u);
    EXPECT_FALSE(params.set_normalized(42u, 0.5f));
}

// Text is 20*log10(gain) to one decimal. The cut to "-inf" lies just below 0.00001, which still
// prints "-100.0"; 0.000009 is about -100.9 dB. A gain of 0.999 is about -0.009 dB and must print
// without a minus sign.
TEST(Params, GainToText) {
    const struct {
        float gain;
        const char* text;
    } cases[] = {
        {1.0f, "0.0"},          {0.0f, "-inf"},         {0.000009f, "-inf"}, {1.9952624f, "6.0"},
        {0.5011872f, "-6.0"},   {0.999f, "0.0"},        {0.001f, "-60.0"},   {0.00001f, "-100.0"},
        {std::numeric_limits<float>::quiet_NaN(), "-inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kp::gain_to_text(c.gain), c.text);
    }
}

// Input is in decibels, with optional spaces and unit. -100 and below mean silence, and values
// above +6 are clamped. A number too large or too small for a float is still a number, so it takes
// the nearest limit or 0 dB instead of being rejected; malformed text yields no value.
TEST(Params, TextToGain) {
    const struct {
        const char* text;
        std::optional<float> gain;
    } cases[] = {
        {"-inf dB", 0.0f},  {"-INF", 0.0f},   {"-inf", 0.0f},       {"-100", 0.0f},          {"-250 dB", 0.0f},
        {"12", 1.9952624f}, {"+12", 1.9952624f}, {"0", 1.0f},        {" -6 dB ", 0.5011872f}, {"-6dBFS", 0.5011872f},
        {"abc", std::nullopt}, {"", std::nullopt}, {"nan", std::nullopt}, {"-nan", std::nullopt},
        {"dB", std::nullopt},  {"+-6", std::nullopt}, {"6 6", std::nullopt}, {"0x10", std::nullopt},
        {"1e999", 1.9952624f}, {"-1e999", 0.0f},
        // Beyond the float range without an exponent, or with one that points the other way.
        {"0.000000000000000000000000000000000000000000000000001", 1.0f},
        {"-0.000000000000000000000000000000000000000000000000001 dB", 1.0f},
        {"100000000000000000000000000000000000000000000000000000", 1.9952624f},
        {"1000000000000000000000000000000000000000000000000000000000000e-10", 1.9952624f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = kp::text_to_gain(c.text);
        // Must be an ASSERT: the comparison below dereferences both optionals, and only this
        // equality ensures that the expected one holds a value too.
        ASSERT_EQ(got.has_value(), c.gain.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.gain, 1e-6f);
        }
    }
    // Just above the cut to silence the gain must stay nonzero: -99.9 dB is about 0.0000101.
    const auto small = kp::text_to_gain("-99.9");
    ASSERT_TRUE(small);
    EXPECT_GT(*small, 0.0f);
    EXPECT_LT(*small, 0.00002f);
}

TEST(Params, BeatAndSoundTexts) {
    const struct {
        const char* text;
        std::optional<int32_t> beat;
    } beats[] = {{"0", 1},        {"12345", 9999}, {"7.5", std::nullopt}, {" 42 ", 42},   {"+7", 7},
                 {"-7", 1},       {"", std::nullopt}, {"+", std::nullopt}, {"4 2", std::nullopt},
                 {"99999999999999999999", 9999}, {"abc", std::nullopt}};
    for (const auto& c : beats) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kp::text_to_beat(c.text), c.beat);
    }
    EXPECT_EQ(kp::beat_to_text(1234), "1234");

    const struct {
        const char* text;
        std::optional<size_t> index;
    } sounds[] = {{"  Cold 808  ", 3}, {"cold 808", std::nullopt}, {"cold", std::nullopt},
                  {"Gospel", 6},       {"Soul School", 0},         {"SoulSchool", std::nullopt}};
    for (const auto& c : sounds) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kp::text_to_style(c.text), c.index);
    }
    const char* names[] = {"Soul School", "Orchestra", "Stadium", "Cold 808", "Maximal", "Industrial", "Gospel"};
    kp::BeatParams params;
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(params.at(kp::ParamIndex::style).to_text(static_cast<float>(i)), names[i]);
        EXPECT_EQ(params.at(kp::ParamIndex::style).from_text(names[i]), static_cast<float>(i));
    }
    EXPECT_EQ(params.at(kp::ParamIndex::beat).to_text(77.0f), "77");
    EXPECT_EQ(params.at(kp::ParamIndex::beat).from_text("0"), 1.0f);
    EXPECT_EQ(params.at(kp::ParamIndex::drums).to_text(1.0f), "0.0");
    EXPECT_EQ(params.at(kp::ParamIndex::drums).from_text("-inf"), 0.0f);
}

// "Key": Auto, then the twelve minor keys in note order, normalized k / 12;
// texts both ways exactly as for "Sound".
TEST(Params, KeyChoices) {
    kp::BeatParams params;
    kp::Param& key = params.at(kp::ParamIndex::key);
    EXPECT_EQ(key.plain(), 0.0f);
    EXPECT_EQ(key.max(), 12.0f);
    EXPECT_EQ(key.step_count(), 12u);
    EXPECT_EQ(key.unit(), "");
    EXPECT_EQ(params.key_choice(), 0u);
    const char* names[] = {"Auto",    "C minor", "C# minor", "D minor", "Eb minor", "E minor", "F minor",
                           "F# minor", "G minor", "Ab minor", "A minor", "Bb minor", "B minor"};
    for (size_t k = 0; k < std::size(names); ++k) {
        SCOPED_TRACE(names[k]);
        const float plain = static_cast<float>(k);
        EXPECT_EQ(key.to_text(plain), names[k]);
        EXPECT_EQ(key.from_text(names[k]), plain);
        EXPECT_EQ(key.to_normalized(plain), plain / 12.0f);
        EXPECT_EQ(key.to_plain(plain / 12.0f), plain);
    }
    EXPECT_EQ(key.from_text("  A minor "), 10.0f);
    for (const char* text : {"a minor", "Am", "A", "auto", "A  minor", "Db minor", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(key.from_text(text), std::nullopt);
    }
    key.set_normalized(1.0f);
    EXPECT_EQ(params.key_choice(), 12u);
}

TEST(Params, GainSmoothingIsALinearTwentyMillisecondRamp) {
    kp::BeatParams params;
    params.prepare_smoothers(48000.0f);
    params.at(kp::ParamIndex::drums).set_plain(0.0f);
    params.update_smoother_targets();
    kp::LinearSmoother& s = params.at(kp::ParamIndex::drums).smoother();
    EXPECT_EQ(s.steps_left(), 960u);
    float v = 1.0f;
    for (int i = 0; i < 480; ++i) v = s.next();
    EXPECT_NEAR(v, 0.5f, 1e-4f);
    for (int i = 480; i < 959; ++i) v = s.next();
    EXPECT_GT(v, 0.0f);
    EXPECT_EQ(s.next(), 0.0f);  // the 960th step lands exactly
    EXPECT_EQ(s.next(), 0.0f);
    // The other gains did not move.
    EXPECT_EQ(params.at(kp::ParamIndex::bass).smoother().next(), 1.0f);

    // A new target mid-ramp ramps from the value reached, over a full ramp again.
    params.prepare_smoothers(44100.0f);
    params.at(kp::ParamIndex::music).set_plain(0.0f);
    params.update_smoother_targets();
    for (int i = 0; i < 441; ++i) v = params.at(kp::ParamIndex::music).smoother().next();
    params.at(kp::ParamIndex::music).set_plain(1.0f);
    params.update_smoother_targets();
    EXPECT_EQ(params.at(kp::ParamIndex::music).smoother().steps_left(), 882u);
    const float first = params.at(kp::ParamIndex::music).smoother().next();
    EXPECT_NEAR(first - v, (1.0f - v) / 882.0f, 1e-6f);
}
