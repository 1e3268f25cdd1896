// The golden renders (table and digests in golden_cases.hpp): a change to
// any sample of any case fails here and names the case and the stem.
// Verifies by default. To print a fresh table after an intended change of the
// sound (and say why in the commit message):
//   KORVA_GOLDEN_PRINT=1 build/dev/bin/korva_core_tests --gtest_filter='*Golden*'
// and paste it into golden_cases.hpp.
#include <gtest/gtest.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "golden_cases.hpp"
#include "korva/styles.hpp"

using namespace korva;
using namespace korva::golden;

namespace korva::golden {
std::string case_name(const GoldenCase& c);
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << case_name(c); }
}  // namespace korva::golden

namespace korva::golden {
std::string case_name(const GoldenCase& c) {
    char name[96];
    std::snprintf(name, sizeof name, "%s_beat%u_%.0fHz%s", style_row(c.style).text_id.data(), c.beat,
                  static_cast<double>(c.rate), c.tempo_override > 0.0f ? "_tempo_override" : "");
    std::string out = name;
    if (c.asked_key != nullptr) {
        // "C# minor" reads _in_Csharp_minor
        out += "_in_";
        for (const char* p = c.asked_key; *p != '\0'; ++p) {
            if (*p == '#')
                out += "sharp";
            else
                out += *p == ' ' ? '_' : *p;
        }
    }
    return out;
}
}  // namespace korva::golden

namespace {

// Unset, empty and "0" mean verify; any other value, even "false", means print.
bool printing() {
    const char* p = std::getenv("KORVA_GOLDEN_PRINT");
    return p != nullptr && *p != '\0' && std::strcmp(p, "0") != 0;
}

// A float as a C++ literal that reads back to the same value.
std::string literal(float v) {
    char text[32];
    // Nine significant digits are enough to bring any finite float back exactly.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    std::string s = text;
    // "%.9g" prints 8000 without a point, and 8000f is not valid C++, so it becomes 8000.0f. Text
    // with a point or an exponent only needs the suffix.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s + "f";
}

void print_row(const GoldenCase& c, const Rendered& r) {
    std::printf("    {%" PRIu64 ", %u, %s, %s, %s, \"%s\", \"", c.style, c.beat, literal(c.tempo_override).c_str(),
                literal(c.rate).c_str(), literal(r.loop.tempo).c_str(), r.loop.key_text.c_str());
    for (unsigned char ch : r.loop.chord_text) {
        if (ch < 0x80) std::putchar(ch); else std::printf("\\x%02X", ch);
    }
    std::printf("\", %" PRIu64 ", {{\n       ", r.loop.frames);
    for (size_t st = 0; st < STAGES; ++st) {
        std::printf(" {");
        for (size_t s = 0; s < STEM_COUNT; ++s)
            std::printf("0x%016" PRIx64 "ull%s", r.digests[st][s], s + 1 < STEM_COUNT ? ", " : "");
        std::printf("}%s", st + 1 < STAGES ? "," : "");
    }
    std::printf("}}");
    if (c.asked_key != nullptr) std::printf(", \"%s\"", c.asked_key);
    std::printf("},\n");
}

// Holds no state: each test renders its own case from scratch, so the cases can run in any order
// or alone.
class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, RenderMatchesTable) {
    const GoldenCase& c = GetParam();
    const Rendered r = render(c);
    if (printing()) {
        print_row(c, r);
        return;
    }
    const std::string name = case_name(c);
    EXPECT_EQ(r.loop.tempo, c.tempo) << name;
    EXPECT_EQ(r.loop.key_text, c.key) << name;
    EXPECT_EQ(r.loop.chord_text, c.chords) << name;
    EXPECT_EQ(r.loop.frames, c.frames) << name;
    for (size_t st = 0; st < STAGES; ++st)
        for (size_t s = 0; s < STEM_COUNT; ++s)
            EXPECT_EQ(r.digests[st][s], c.digests[st][s])
                << name << ": stem " << STEM_NAMES[s] << ", " << STAGE_NAMES[st] << " digest differs";
    for (size_t st = 0; st < STAGES; ++st)
        for (size_t s = 0; s < STEM_COUNT; ++s)
            EXPECT_EQ(r.subnormals[st][s], 0u)
                << name << ": stem " << STEM_NAMES[s] << ", " << STAGE_NAMES[st] << " holds subnormal samples";
}

// Recording the notes leaves every sample as it is.
TEST_P(Golden, RecordingTheNotesChangesNoSample) {
    // Skipped in print mode, where RenderMatchesTable already prints each row once.
    if (printing()) return;
    const GoldenCase& c = GetParam();
    const Rendered r = render(c, Notes::yes);
    // Without this the test could pass simply because no notes were recorded.
    EXPECT_FALSE(r.loop.notes.empty());
    for (size_t st = 0; st < STAGES; ++st)
        for (size_t s = 0; s < STEM_COUNT; ++s)
            EXPECT_EQ(r.digests[st][s], c.digests[st][s])
                << case_name(c) << ": stem " << STEM_NAMES[s] << ", " << STAGE_NAMES[st] << " digest differs";
}

// A beat asked for in its own key is the beat itself: the table holds the
// same digests for both rows.
TEST(GoldenTable, OwnKeyRowsEqualTheBeatsOwn) {
    size_t own = 0;
    for (const GoldenCase& k : GOLDEN_CASES) {
        if (k.asked_key == nullptr) continue;
        for (const GoldenCase& c : GOLDEN_CASES) {
            if (c.asked_key != nullptr || c.style != k.style || c.beat != k.beat || c.rate != k.rate ||
                c.tempo_override != k.tempo_override || std::strcmp(c.key, k.asked_key) != 0)
                continue;
            ++own;
            EXPECT_EQ(k.digests, c.digests) << case_name(k);
            EXPECT_EQ(k.frames, c.frames) << case_name(k);
            EXPECT_STREQ(k.chords, c.chords) << case_name(k);
        }
    }
    EXPECT_GE(own, 2u) << "the table should hold a beat in its own key at two rates";
}

INSTANTIATE_TEST_SUITE_P(Beats, Golden, ::testing::ValuesIn(GOLDEN_CASES),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return case_name(info.param); });

}  // namespace
