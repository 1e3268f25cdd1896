#pragma once
// Golden renders: a digest of every stem of real beats, composed, finished
// and scaled as the plug-in plays them, and the table of what they must be.
// "Same beat number, same loop" rests on this table, on every platform and
// build: the unit tests check it, and so does korva_golden_check, which
// scripts/test runs on the Windows build under Wine and on a -O0 build.
//
// To print a fresh table after an intended change of the sound (and say why
// in the commit message):
//   KORVA_GOLDEN_PRINT=1 build/release/bin/korva_core_tests --gtest_filter='*Golden*'
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "bank.hpp"
#include "generator.hpp"
#include "mix.hpp"

namespace korva::golden {

inline constexpr size_t STAGES = 3;
inline constexpr std::array<const char*, STAGES> STAGE_NAMES = {"composed", "finished", "scaled"};
inline constexpr std::array<const char*, STEM_COUNT> STEM_NAMES = {"Drums", "Bass", "Music", "Voice"};

using Digests = std::array<std::array<uint64_t, STEM_COUNT>, STAGES>;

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
inline uint64_t digest(const std::vector<float>& stem) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (float v : stem) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 4; ++i) {
            h ^= (bits >> (8 * i)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

inline std::array<uint64_t, STEM_COUNT> digests_of(const Stems& stems) {
    std::array<uint64_t, STEM_COUNT> d{};
    for (size_t s = 0; s < STEM_COUNT; ++s) d[s] = digest(stems[s]);
    return d;
}

struct Rendered {
    RenderedLoop loop;
    Digests digests;
};

inline Rendered render(const GoldenCase& c) {
    const std::optional<float> tempo = c.tempo_override > 0.0f ? std::optional<float>(c.tempo_override) : std::nullopt;
    Rendered r;
    r.digests[0] = digests_of(make(builtin_bank(), c.style, c.beat, tempo, c.rate, Finish::no).stems);
    r.loop = make(builtin_bank(), c.style, c.beat, tempo, c.rate, Finish::yes);
    r.digests[1] = digests_of(r.loop.stems);
    Stems scaled = r.loop.stems;
    scale_to_mix_peak(scaled);
    r.digests[2] = digests_of(scaled);
    return r;
}

// clang-format off
inline const GoldenCase GOLDEN_CASES[] = {
    {0, 1, 0.0f, 8000.0f, 89.0f, "B minor", "Em7 \xC2\xB7 A7 \xC2\xB7 Dmaj7 \xC2\xB7 Bm7", 517753, {{
        {0xbced39bb90ff59c5ull, 0x0e5376751938e1fdull, 0x0b85aba2b290d95aull, 0x3518d706ccd2d2aeull}, {0x0c03c774c3da1f2bull, 0xd29c7f57bfdab071ull, 0x86d23e78bc40a754ull, 0x204481ad9d1bd7adull}, {0x8e90290f63b1dbaaull, 0xef40a5bccc791e99ull, 0x7c9285caeb02c853ull, 0xb92380d9aa06a0cfull}}}},
    {1, 77, 0.0f, 8000.0f, 96.0f, "G minor", "Bbmaj7 \xC2\xB7 Dm7 \xC2\xB7 Ebmaj7 \xC2\xB7 F7", 480000, {{
        {0xe22b2d9247ea810bull, 0xa3fb7d982efb73d1ull, 0x9786579b0f09805bull, 0x26de7529f9cd5dcdull}, {0xbc0360e31cd6076aull, 0xa8a1c952ee1a52c9ull, 0x96ce38425622b359ull, 0x0d6996167b565003ull}, {0x43522aebc8aa9011ull, 0x6a8b4ecdbfe0f03dull, 0x64c5be67ad924e0dull, 0x181fe17ad61e9570ull}}}},
    {2, 9999, 0.0f, 8000.0f, 98.0f, "F minor", "C#maj7 \xC2\xB7 Abmaj7 \xC2\xB7 Eb7 \xC2\xB7 Fm7", 470204, {{
        {0xa6107d8f9dd1c29bull, 0xe2b077ce1ca7e11dull, 0xcdf5430b94be4111ull, 0x3c1bad120351f205ull}, {0x0a93338b77898f21ull, 0x81abd0a141ba6965ull, 0xe4ec462264119b63ull, 0x91aeef499765fe51ull}, {0x43582e2a7d7c1576ull, 0x16ea62d36deccb65ull, 0xec0bfbe13ee97124ull, 0xfc697afb2435752dull}}}},
    {3, 2, 0.0f, 8000.0f, 94.0f, "F minor", "Fm7 \xC2\xB7 Fm7 \xC2\xB7 C#maj7 \xC2\xB7 Cm7", 490213, {{
        {0xdf5b4044af72c769ull, 0x5df5ae93e4481e69ull, 0x51c5be8b73482d21ull, 0xe48ac447be6c21b6ull}, {0x8fa44c5cd0e5ab84ull, 0x78ad3bc848d43595ull, 0x35e2dd24985ee769ull, 0x8c5399c9651f5106ull}, {0x9ae4ce92145faa16ull, 0xa9b1a9adcb0d0fe1ull, 0x813ce9a2d91e21ceull, 0x844340f24a0fb02aull}}}},
    {4, 500, 0.0f, 8000.0f, 89.0f, "F minor", "Bbm7 \xC2\xB7 Fm7 \xC2\xB7 C#maj7 \xC2\xB7 Cm7", 517753, {{
        {0x951ff286ea4452b1ull, 0xe8cf6027322db221ull, 0x3f64f99bc1904d65ull, 0xdc1cde38972c45a9ull}, {0x3f318d525057766full, 0xaa56adcce17ea905ull, 0xe122883497e7b5c9ull, 0xada7e9fbff8ad3d3ull}, {0x5362c0fd79c08c0full, 0x30429c065e67c995ull, 0x4dea1c4a3b830800ull, 0x8e3efa58f9ddfd4dull}}}},
    {5, 4321, 0.0f, 8000.0f, 95.0f, "D minor", "Dm7 \xC2\xB7 C7 \xC2\xB7 Bbmaj7 \xC2\xB7 C7", 485053, {{
        {0xd95db74cfb8ea4cfull, 0x16e21635efd3ba85ull, 0x11ee4550f3c08a74ull, 0xa70674d15f93b5bdull}, {0x27c914183144733bull, 0x767a58d8705222f5ull, 0x144868ce91671fd6ull, 0x9a339380fd50411eull}, {0x76cbb7258cf51784ull, 0xed2ca2f3601506c1ull, 0xcc94bb9e27284254ull, 0x83d5089a113c0565ull}}}},
    {6, 42, 0.0f, 8000.0f, 77.0f, "F minor", "Bbm7 \xC2\xB7 Eb7 \xC2\xB7 Abmaj7 \xC2\xB7 Fm7", 598442, {{
        {0xa8e8635e23cf82ddull, 0x7b3001d527ed65d9ull, 0xefc32b0176e863a1ull, 0x8a35d08f04e1f066ull}, {0xb38138e25f7fc233ull, 0xd62bdbf58421a2f9ull, 0xad58cd9587a2f1f5ull, 0x2c292ba4809172fcull}, {0x4917b5307a8a1b0dull, 0xf9c986f2fc9aa371ull, 0xc8cffd35cdf3cfb0ull, 0x3d4c1ba8a9758193ull}}}},
    {0, 9999, 0.0f, 32000.0f, 87.0f, "Ab minor", "Emaj7 \xC2\xB7 Bmaj7 \xC2\xB7 F#7 \xC2\xB7 Abm7", 2118621, {{
        {0xf86e8d11217ec86full, 0x5f652c5d314a0575ull, 0xa52b59dd8e87cea6ull, 0xd353840b8ee9237full}, {0x3f2826cc2101e3b7ull, 0x48fe3d6ebebe3f7dull, 0xb7be6dceda7d86f6ull, 0x4a4c3615bcf4fc0full}, {0xa6765d9400840d96ull, 0x65856921ff0f38e5ull, 0x95ce02d866ec16b4ull, 0x729d1e2e39786008ull}}}},
    {3, 21, 0.0f, 44100.0f, 110.0f, "G minor", "Cm7 \xC2\xB7 Gm7 \xC2\xB7 Ebmaj7 \xC2\xB7 Dm7", 2309236, {{
        {0x52d7252d2d727614ull, 0x70e9f21357157f79ull, 0x88540e754ff10f11ull, 0xb4b7a499fd031701ull}, {0x24b52066e5d2084cull, 0xeae3552cca94d431ull, 0x58401ae9c20b5095ull, 0xd139c19d3044bb1cull}, {0xf523ecbe41e0f785ull, 0xec06b5e730a24631ull, 0x174e14ae76e7e0acull, 0xd0f6884e79521854ull}}}},
    {6, 1, 0.0f, 48000.0f, 80.0f, "F minor", "C#maj7 \xC2\xB7 Abmaj7 \xC2\xB7 Eb7 \xC2\xB7 Fm7", 3456000, {{
        {0x44e5efa1e1905db4ull, 0x3e60a94908714e95ull, 0x618b6d824b2a9751ull, 0xfd732a6036b4472cull}, {0xff0ddcd5154cb2a2ull, 0xf022d09a34786e81ull, 0x05d84288b7655dcbull, 0xd05ab4156b1478d5ull}, {0x19f9e5a9675333e3ull, 0x4a6e43d43b4f2a95ull, 0x421fec4117ddc142ull, 0x6d0a0777592cabf1ull}}}},
    {5, 7, 150.0f, 8000.0f, 150.0f, "F# minor", "F#m7 \xC2\xB7 E7 \xC2\xB7 Dmaj7 \xC2\xB7 E7", 307200, {{
        {0x17983dbe337b2a07ull, 0xf4f5ac786362533dull, 0xf7bd983b25494862ull, 0x6078d265ad37809dull}, {0xbcdd33c99cd78987ull, 0x43ce1772aa564155ull, 0xb672d0953d1783feull, 0xc2462c70f366e8a6ull}, {0xb5fe1cc9eece0363ull, 0xa30cf94a90587735ull, 0xb361c0a80d805039ull, 0x61344634624f2433ull}}}},
    {1, 3, 200.0f, 8000.0f, 180.0f, "G minor", "Ebmaj7 \xC2\xB7 Bbmaj7 \xC2\xB7 F7 \xC2\xB7 Gm7", 256000, {{
        {0x6aa87573d2cf8841ull, 0x6ef26876daad808dull, 0x23d91cb3f41046ccull, 0xb13c0e934a3ca020ull}, {0xdc2692c0ad2b5345ull, 0xf650e090b579e255ull, 0x9aeb37939215bd5aull, 0x7edc5f8b8df450c5ull}, {0xdd44a2456e121decull, 0xf2b9adc370e81341ull, 0x041fbca571d1e34bull, 0x3679a8f93dd7bd98ull}}}},
};
// clang-format on

}  // namespace korva::golden
