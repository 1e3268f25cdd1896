// Golden renders: a digest of every stem of real beats, composed, finished
// and scaled as the plug-in plays them. "Same beat number, same loop" rests
// on this table; a change to any sample of any case fails here.
//
// Verifies by default. To print a fresh table after an intended change of the
// sound (and say why in the commit message):
//   KORVA_GOLDEN_PRINT=1 build/dev/bin/korva_core_tests --gtest_filter='Golden*'
#include <gtest/gtest.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "bank.hpp"
#include "generator.hpp"
#include "mix.hpp"

using namespace korva;

namespace {

// Index 0 is the mix before finishing, 1 after it, 2 after peak scaling. STAGE_NAMES and the
// digests filled in by render share this order.
constexpr size_t STAGES = 3;
constexpr std::array<const char*, STAGES> STAGE_NAMES = {"composed", "finished", "scaled"};
constexpr std::array<const char*, STEM_COUNT> STEM_NAMES = {"Drums", "Bass", "Music", "Voice"};

using Digests = std::array<std::array<uint64_t, STEM_COUNT>, STAGES>;

// One row of the table: the first four fields are the input to render, the rest is what must come
// out. Rows are filled by position, and print_row writes the fields in this same order, so moving
// or adding a field means changing the struct, print_row and the table together.
struct GoldenCase {
    uint64_t style;
    uint32_t beat;
    float tempo_override;  // 0: the style picks its own
    float rate;
    // Expected:
    float tempo;
    const char* key;
    const char* chords;
    uint64_t frames;
    Digests digests;
};

// FNV-1a over the bit patterns of the samples, so that -0.0 and NaN payloads count.
uint64_t digest(const std::vector<float>& stem) {
    // An empty stem hashes to this start value.
    uint64_t h = 0xcbf29ce484222325ull;
    for (float v : stem) {
        uint32_t bits;
        // Copying the bytes reads the bit pattern without breaking the aliasing rules, as a
        // pointer cast would.
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 4; ++i) {
            // Bytes are taken low to high by shifting, so the digest doesn't depend on the
            // machine's byte order. For -0.0 the bytes are 0, 0, 0, 0x80, which sets it apart from
            // 0.0.
            h ^= (bits >> (8 * i)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

std::array<uint64_t, STEM_COUNT> digests_of(const Stems& stems) {
    std::array<uint64_t, STEM_COUNT> d{};
    for (size_t s = 0; s < STEM_COUNT; ++s) d[s] = digest(stems[s]);
    return d;
}

// The loop is kept as it was finished, before scaling; its tempo, texts and frame count are what
// the table is checked against.
struct Rendered {
    RenderedLoop loop;
    Digests digests;
};

// Renders one case and takes digests at all three stages. The loop is made twice, because a
// finished loop no longer holds its composed samples.
Rendered render(const GoldenCase& c, Notes notes = Notes::no) {
    // The table's 0 becomes an absent override, so the style draws its tempo; passing 0 on would
    // ask for a real tempo of 0.
    const std::optional<float> tempo = c.tempo_override > 0.0f ? std::optional<float>(c.tempo_override) : std::nullopt;
    Rendered r;
    r.digests[0] = digests_of(make(builtin_bank(), c.style, c.beat, tempo, c.rate, Finish::no, notes).stems);
    r.loop = make(builtin_bank(), c.style, c.beat, tempo, c.rate, Finish::yes, notes);
    r.digests[1] = digests_of(r.loop.stems);
    // Scaling works in place, so it gets a copy and r.loop keeps the finished samples.
    Stems scaled = r.loop.stems;
    scale_to_mix_peak(scaled);
    r.digests[2] = digests_of(scaled);
    return r;
}

// clang-format off
const GoldenCase CASES[] = {
    {0, 1, 0.0f, 8000.0f, 89.0f, "B minor", "Em7 \xC2\xB7 A7 \xC2\xB7 Dmaj7 \xC2\xB7 Bm7", 517753, {{
        {0xbced39bb90ff59c5ull, 0xea0c4c7d07b10fddull, 0x0b85aba2b290d95aull, 0x3518d706ccd2d2aeull}, {0x0c03c774c3da1f2bull, 0xc93d1750335b5fb1ull, 0x86d23e78bc40a754ull, 0x204481ad9d1bd7adull}, {0x4d735d4b70d0dcb5ull, 0x2e048b56fd626941ull, 0x37c473520120fd7bull, 0x077c9e75e5fea2e3ull}}}},
    {1, 77, 0.0f, 8000.0f, 96.0f, "G minor", "Bbmaj7 \xC2\xB7 Dm7 \xC2\xB7 Ebmaj7 \xC2\xB7 F7", 480000, {{
        {0xe22b2d9247ea810bull, 0xd3d3923af729d5b9ull, 0x9786579b0f09805bull, 0x26de7529f9cd5dcdull}, {0xbc0360e31cd6076aull, 0x9088fff6d2bddd95ull, 0x96ce38425622b359ull, 0x0d6996167b565003ull}, {0x39b257d56b284715ull, 0xd9afd4437f329a19ull, 0x4aa40d064f715dbbull, 0x272c2a66d0e160b5ull}}}},
    {2, 9999, 0.0f, 8000.0f, 98.0f, "F minor", "C#maj7 \xC2\xB7 Abmaj7 \xC2\xB7 Eb7 \xC2\xB7 Fm7", 470204, {{
        {0xa6107d8f9dd1c29bull, 0xa5aa66f8b016b211ull, 0xcdf5430b94be4111ull, 0x3c1bad120351f205ull}, {0x0a93338b77898f21ull, 0xb4a74ed1a1df2419ull, 0xe4ec462264119b63ull, 0x91aeef499765fe51ull}, {0x8e9847d33abc6ee2ull, 0xbb52abba3ffed20dull, 0x0f67fb36dbc5bbf4ull, 0xf46c50e1e6348905ull}}}},
    {3, 2, 0.0f, 8000.0f, 94.0f, "F minor", "Fm7 \xC2\xB7 Fm7 \xC2\xB7 C#maj7 \xC2\xB7 Cm7", 490213, {{
        {0xdf5b4044af72c769ull, 0x5df5ae93e4481e69ull, 0x51c5be8b73482d21ull, 0xe48ac447be6c21b6ull}, {0x8fa44c5cd0e5ab84ull, 0x78ad3bc848d43595ull, 0x35e2dd24985ee769ull, 0x8c5399c9651f5106ull}, {0x9ae4ce92145faa16ull, 0xa9b1a9adcb0d0fe1ull, 0x813ce9a2d91e21ceull, 0x844340f24a0fb02aull}}}},
    {4, 500, 0.0f, 8000.0f, 89.0f, "F minor", "Bbm7 \xC2\xB7 Fm7 \xC2\xB7 C#maj7 \xC2\xB7 Cm7", 517753, {{
        {0x951ff286ea4452b1ull, 0x19c5b4b5133eb951ull, 0x3f64f99bc1904d65ull, 0xdc1cde38972c45a9ull}, {0x3f318d525057766full, 0x274e99286b4df129ull, 0xe122883497e7b5c9ull, 0xada7e9fbff8ad3d3ull}, {0xcedcc5811affc812ull, 0x34b1b9785f7dc05dull, 0xd1acbc0a35614349ull, 0x68b2d717a4a97204ull}}}},
    {5, 4321, 0.0f, 8000.0f, 95.0f, "D minor", "Dm7 \xC2\xB7 C7 \xC2\xB7 Bbmaj7 \xC2\xB7 C7", 485053, {{
        {0xd95db74cfb8ea4cfull, 0x16e21635efd3ba85ull, 0x11ee4550f3c08a74ull, 0xa70674d15f93b5bdull}, {0x27c914183144733bull, 0x767a58d8705222f5ull, 0x144868ce91671fd6ull, 0x9a339380fd50411eull}, {0x76cbb7258cf51784ull, 0xed2ca2f3601506c1ull, 0xcc94bb9e27284254ull, 0x83d5089a113c0565ull}}}},
    {6, 42, 0.0f, 8000.0f, 77.0f, "F minor", "Bbm7 \xC2\xB7 Eb7 \xC2\xB7 Abmaj7 \xC2\xB7 Fm7", 598442, {{
        {0xa8e8635e23cf82ddull, 0x419d6861e6d7a5ddull, 0xaa17ae848b8af100ull, 0x8a35d08f04e1f066ull}, {0xb38138e25f7fc233ull, 0x122ec9e7b23cb85dull, 0xd3b560ef466c67a7ull, 0x2c292ba4809172fcull}, {0xbb9951b384986df9ull, 0xa5a5f7198924e86dull, 0xcdf28392b4300cdcull, 0xb70753c527c8827dull}}}},
    {0, 9999, 0.0f, 32000.0f, 87.0f, "Ab minor", "Emaj7 \xC2\xB7 Bmaj7 \xC2\xB7 F#7 \xC2\xB7 Abm7", 2118621, {{
        {0xf86e8d11217ec86full, 0x773fed86082d278dull, 0xa52b59dd8e87cea6ull, 0xd353840b8ee9237full}, {0x3f2826cc2101e3b7ull, 0xfd96dd883b4a8fedull, 0xb7be6dceda7d86f6ull, 0x4a4c3615bcf4fc0full}, {0xee93854fb3c77fceull, 0x85d036f95b483341ull, 0xb8540e6e14d1a305ull, 0x6651925dec739d71ull}}}},
    {3, 21, 0.0f, 44100.0f, 110.0f, "G minor", "Cm7 \xC2\xB7 Gm7 \xC2\xB7 Ebmaj7 \xC2\xB7 Dm7", 2309236, {{
        {0x52d7252d2d727614ull, 0x70e9f21357157f79ull, 0x88540e754ff10f11ull, 0xb4b7a499fd031701ull}, {0x24b52066e5d2084cull, 0xeae3552cca94d431ull, 0x58401ae9c20b5095ull, 0xd139c19d3044bb1cull}, {0xf523ecbe41e0f785ull, 0xec06b5e730a24631ull, 0x174e14ae76e7e0acull, 0xd0f6884e79521854ull}}}},
    {6, 1, 0.0f, 48000.0f, 80.0f, "F minor", "C#maj7 \xC2\xB7 Abmaj7 \xC2\xB7 Eb7 \xC2\xB7 Fm7", 3456000, {{
        {0x44e5efa1e1905db4ull, 0x7e1531a4b7695a79ull, 0xc03de8e35aecc2d2ull, 0xfd732a6036b4472cull}, {0xff0ddcd5154cb2a2ull, 0x7552775c2f0a32c5ull, 0x1f5773bb0fde9ddcull, 0xd05ab4156b1478d5ull}, {0x71b6b25b3617d458ull, 0xc57453f6d4d92f79ull, 0xc8538da4ad6d1595ull, 0xe546f0222529a3d4ull}}}},
    {5, 7, 150.0f, 8000.0f, 150.0f, "F# minor", "F#m7 \xC2\xB7 E7 \xC2\xB7 Dmaj7 \xC2\xB7 E7", 307200, {{
        {0x17983dbe337b2a07ull, 0xf4f5ac786362533dull, 0xf7bd983b25494862ull, 0x6078d265ad37809dull}, {0xbcdd33c99cd78987ull, 0x43ce1772aa564155ull, 0xb672d0953d1783feull, 0xc2462c70f366e8a6ull}, {0xb5fe1cc9eece0363ull, 0xa30cf94a90587735ull, 0xb361c0a80d805039ull, 0x61344634624f2433ull}}}},
    {1, 3, 200.0f, 8000.0f, 180.0f, "G minor", "Ebmaj7 \xC2\xB7 Bbmaj7 \xC2\xB7 F7 \xC2\xB7 Gm7", 256000, {{
        {0x6aa87573d2cf8841ull, 0x60406295ad91c251ull, 0x23d91cb3f41046ccull, 0xb13c0e934a3ca020ull}, {0xdc2692c0ad2b5345ull, 0x12e11631b603fea9ull, 0x9aeb37939215bd5aull, 0x7edc5f8b8df450c5ull}, {0x2776fc91137a205full, 0xf73d8d9919ab59d5ull, 0x0298b20acbaf9696ull, 0xf8ca0fcf74b39e7aull}}}},
};
// clang-format on

std::string case_name(const GoldenCase& c) {
    // The name doubles as the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores. The override's value isn't part of it: two rows that differ
    // only in that value would clash.
    char name[96];
    std::snprintf(name, sizeof name, "%s_beat%u_%.0fHz%s", style_row(c.style).text_id.data(), c.beat,
                  static_cast<double>(c.rate), c.tempo_override > 0.0f ? "_tempo_override" : "");
    return name;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GoldenCase. Without it, a failing parameter would be shown as raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << case_name(c); }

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

// Writes one row ready to paste into CASES. The inputs come from the case; tempo, texts, frames
// and digests come from the fresh render, so an outdated expectation is never copied along.
void print_row(const GoldenCase& c, const Rendered& r) {
    std::printf("    {%" PRIu64 ", %u, %s, %s, %s, \"%s\", \"", c.style, c.beat, literal(c.tempo_override).c_str(),
                literal(c.rate).c_str(), literal(r.loop.tempo).c_str(), r.loop.key_text.c_str());
    // The bytes are read as unsigned, since a signed char would make those from 0x80 up negative
    // and send them down the ASCII branch.
    for (unsigned char ch : r.loop.chord_text) {
        if (ch < 0x80)
            std::putchar(ch);
        else
            std::printf("\\x%02X", ch);
    }
    std::printf("\", %" PRIu64 ", {{\n       ", r.loop.frames);
    for (size_t st = 0; st < STAGES; ++st) {
        std::printf(" {");
        for (size_t s = 0; s < STEM_COUNT; ++s)
            std::printf("0x%016" PRIx64 "ull%s", r.digests[st][s], s + 1 < STEM_COUNT ? ", " : "");
        std::printf("}%s", st + 1 < STAGES ? "," : "");
    }
    std::printf("}}},\n");
}

// Holds no state: each test renders its own case from scratch, so the cases can run in any order
// or alone.
class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, RenderMatchesTable) {
    const GoldenCase& c = GetParam();
    const Rendered r = render(c);
    // In print mode the row replaces the checks, so the test passes whatever the samples are.
    if (printing()) {
        print_row(c, r);
        return;
    }
    const std::string name = case_name(c);
    // The expected tempo is the one after clamping: the row that asks for 200 expects 180.
    EXPECT_EQ(r.loop.tempo, c.tempo) << name;
    EXPECT_EQ(r.loop.key_text, c.key) << name;
    EXPECT_EQ(r.loop.chord_text, c.chords) << name;
    EXPECT_EQ(r.loop.frames, c.frames) << name;
    // Non-fatal checks report every differing stem and stage at once. That helps to find the
    // cause: if the composed digests match and the finished ones don't, the change lies in
    // finishing.
    for (size_t st = 0; st < STAGES; ++st)
        for (size_t s = 0; s < STEM_COUNT; ++s)
            EXPECT_EQ(r.digests[st][s], c.digests[st][s])
                << name << ": stem " << STEM_NAMES[s] << ", " << STAGE_NAMES[st] << " digest differs";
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

// Runs both tests above once per table row, so a new row in CASES is picked up without further
// changes.
INSTANTIATE_TEST_SUITE_P(Beats, Golden, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return case_name(info.param); });

}  // namespace
