// Loop names from --name patterns.
#include "name_pattern.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "usage_error.hpp"

using namespace korva::cli;

namespace {

const NameFields COLD = {"cold", "Cold 808", 42, 97.5f, "F# minor", "F#m"};

TEST(NamePattern, FieldsAreFilledIn) {
    struct Case {
        const char* pattern;
        const char* name;
    };
    const std::vector<Case> cases = {
        {DEFAULT_NAME_PATTERN, "cold-42"},
        {"{Sound} {beat4} {tempo} bpm {key}", "Cold 808 0042 97.5 bpm F# minor"},
        {"{sound}_{Key}_{tempo}", "cold_F#m_97.5"},
        {"loop", "loop"},
        {"{beat}{beat}", "4242"},
        {"x {sound}", "x cold"},
    };
    for (const Case& c : cases) EXPECT_EQ(NamePattern(c.pattern).name(COLD), c.name) << c.pattern;
    NameFields whole = COLD;
    whole.tempo = 120.0f;
    whole.beat = 12345;  // wider than four digits stays whole
    EXPECT_EQ(NamePattern("{tempo}-{beat4}").name(whole), "120-12345");
}

TEST(NamePattern, BadPatternsAndNamesAreRefused) {
    for (const char* bad : {"", "{sound}/{beat}", "/abs", "{bpm}", "{Beat}", "{sound", "sound}", "{}", "{{sound}}",
                            "a}b{"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(NamePattern(bad).name(COLD), UsageError);
    }
    NameFields slash = COLD;
    slash.style_name = "A/B";
    for (const char* bad : {".", "..", ".korva-lu-{beat}"}) EXPECT_THROW(NamePattern(bad).name(COLD), UsageError) << bad;
    EXPECT_THROW(NamePattern("{Sound}").name(slash), UsageError);
}

TEST(NamePattern, ShortKeys) {
    EXPECT_EQ(short_key("F minor"), "Fm");
    EXPECT_EQ(short_key("Bb minor"), "Bbm");
}

}  // namespace
