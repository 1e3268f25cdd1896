// The parameter list as a VST3 host reads it: ids, titles, units, steps and
// flags of every parameter, and the texts both ways through the controller.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "korva/styles.hpp"
#include "strings.hpp"
#include "test_stream.hpp"

namespace korva::vst3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

std::string text_of(const String128 text) { return to_utf8(text, 128); }

TEST(Vst3Parameters, ListInDeclarationOrder) {
    const struct {
        ParamID id;
        const char* title;
        const char* units;
        int32 steps;
        bool list;
        double default_normalized;
    } expected[] = {
        {109627663, "Sound", "", korva::STYLE_COUNT - 1, true, 0.0},
        {3019702, "Beat number", "", 9998, false, 0.0},
        {95864205, "Drums", " dB", 0, false, 0.88223519},
        {3016415, "Bass", " dB", 0, false, 0.88223519},
        {104263205, "Music", " dB", 0, false, 0.88223519},
        {112386354, "Voice", " dB", 0, false, 0.88223519},
        {106079, "Key", "", 12, true, 0.0},
    };
    testing::Instance p;
    ASSERT_EQ(p.controller()->getParameterCount(), static_cast<int32>(std::size(expected)));
    for (int32 i = 0; i < p.controller()->getParameterCount(); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.title);
        ParameterInfo info{};
        ASSERT_EQ(p.controller()->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, e.id);
        EXPECT_EQ(text_of(info.title), e.title);
        EXPECT_EQ(text_of(info.units), e.units);
        EXPECT_EQ(info.stepCount, e.steps);
        EXPECT_NEAR(info.defaultNormalizedValue, e.default_normalized, 1e-7);
        EXPECT_TRUE(info.flags & ParameterInfo::kCanAutomate);
        EXPECT_EQ((info.flags & ParameterInfo::kIsList) != 0, e.list);
    }
    ParameterInfo info{};
    EXPECT_EQ(p.controller()->getParameterInfo(static_cast<int32>(std::size(expected)), info), kInvalidArgument);
}

// "Key" reads and takes its texts as "Sound" does: the k-th value at k / 12.
TEST(Vst3Parameters, KeyTextsBothWays) {
    constexpr ParamID KEY = 106079;
    testing::Instance p;
    const struct {
        double normalized;
        const char* text;
    } cases[] = {
        {0.0, "Auto"}, {1.0 / 12, "C minor"}, {4.0 / 12, "Eb minor"}, {10.0 / 12, "A minor"}, {1.0, "B minor"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        String128 text{};
        ASSERT_EQ(p.controller()->getParamStringByValue(KEY, c.normalized, text), kResultOk);
        EXPECT_EQ(text_of(text), c.text);
        String128 typed{};
        to_utf16(std::string(" ") + c.text + " ", typed, 128);
        ParamValue value = -1.0;
        ASSERT_EQ(p.controller()->getParamValueByString(KEY, typed, value), kResultOk);
        EXPECT_NEAR(value, c.normalized, 1e-7);
    }
    for (const char* refused : {"a minor", "Am", "G major", ""}) {
        SCOPED_TRACE(refused);
        String128 typed{};
        to_utf16(refused, typed, 128);
        ParamValue value = -1.0;
        EXPECT_EQ(p.controller()->getParamValueByString(KEY, typed, value), kResultFalse);
    }
    EXPECT_EQ(p.controller()->setParamNormalized(KEY, 8.0 / 12), kResultOk);
    EXPECT_NEAR(p.controller()->getParamNormalized(KEY), 8.0 / 12, 1e-7);
}

}  // namespace
}  // namespace korva::vst3
