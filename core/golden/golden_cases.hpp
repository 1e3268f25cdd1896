#pragma once
// Golden renders: a digest of every stem of real beats, composed, finished
// and scaled as the plug-in plays them, and the table of what they must be.
// "Same beat number, same loop" rests on this table, on every platform and
// build: the unit tests check it, and so does korva_golden_check, which
// scripts/test runs on the Windows build under Wine and on a -O0 build.
//
// To print a fresh table after an intended change of the sound (and say why
// in the commit message):
//   KORVA_GOLDEN_PRINT=1 build/dev/bin/korva_core_tests --gtest_filter='*Golden*'
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "korva/bank.hpp"
#include "korva/generator.hpp"
#include "korva/mix.hpp"

namespace korva::golden {

// Stage 0 is the loop made with Finish::no, stage 1 the one made with Finish::yes, and stage 2 a
// scaled copy of stage 1. render() writes these indices as literals, so a new stage needs a digest
// there, a name below and another group of digests in every row.
inline constexpr size_t STAGES = 3;
inline constexpr std::array<const char*, STAGES> STAGE_NAMES = {"composed", "finished", "scaled"};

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
    const char* asked_key = nullptr;  // a key name ("G minor") for make; none: the beat's own
};

// FNV-1a over the bit patterns of the samples, so that -0.0 and NaN payloads count.
inline uint64_t digest(const std::vector<float>& stem) {
    // The FNV offset basis. An empty stem returns it unchanged, and the length is not hashed
    // separately.
    uint64_t h = 0xcbf29ce484222325ull;
    for (float v : stem) {
        uint32_t bits;
        // Copying the bytes reads the bit pattern without breaking the aliasing rules, as a
        // pointer cast would.
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 4; ++i) {
            // Shifting takes the low byte first whatever the byte order of the machine: 1.0f is
            // 0x3f800000 and enters as 00, 00, 80, 3f. The XOR has to come before the
            // multiplication; the other order is FNV-1 and gives different digests.
            h ^= (bits >> (8 * i)) & 0xffu;
            // Meant to wrap modulo 2^64, which unsigned arithmetic guarantees.
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

// Entry s belongs to stem s, the same index that picks its name in STEM_NAMES.
inline std::array<uint64_t, STEM_COUNT> digests_of(const Stems& stems) {
    std::array<uint64_t, STEM_COUNT> d{};
    for (size_t s = 0; s < STEM_COUNT; ++s) d[s] = digest(stems[s]);
    return d;
}

// Samples below FLT_MIN other than zero: none may leave a render.
inline std::array<uint64_t, STEM_COUNT> subnormals_of(const Stems& stems) {
    std::array<uint64_t, STEM_COUNT> n{};
    for (size_t s = 0; s < STEM_COUNT; ++s)
        for (float v : stems[s]) n[s] += std::fpclassify(v) == FP_SUBNORMAL;
    return n;
}

struct Rendered {
    RenderedLoop loop;
    Digests digests;
    std::array<std::array<uint64_t, STEM_COUNT>, STAGES> subnormals;  // counts, by stage and stem
};

inline Rendered render(const GoldenCase& c, Notes notes = Notes::no) {
    const std::optional<float> tempo = c.tempo_override > 0.0f ? std::optional<float>(c.tempo_override) : std::nullopt;
    const std::optional<MinorKey> key = c.asked_key != nullptr ? find_key(c.asked_key) : std::nullopt;
    if (c.asked_key != nullptr && !key) std::abort();  // a typo in the table
    Rendered r;
    const Stems composed = make(builtin_bank(), c.style, c.beat, tempo, c.rate, key, Finish::no, notes).stems;
    r.digests[0] = digests_of(composed);
    r.subnormals[0] = subnormals_of(composed);
    r.loop = make(builtin_bank(), c.style, c.beat, tempo, c.rate, key, Finish::yes, notes);
    r.digests[1] = digests_of(r.loop.stems);
    r.subnormals[1] = subnormals_of(r.loop.stems);
    Stems scaled = r.loop.stems;
    scale_to_mix_peak(scaled);
    r.digests[2] = digests_of(scaled);
    r.subnormals[2] = subnormals_of(scaled);
    return r;
}

// clang-format off
inline const GoldenCase GOLDEN_CASES[] = {
    {0, 1, 0.0f, 8000.0f, 89.0f, "B minor", "Em7 \xC2\xB7 A7 \xC2\xB7 Dmaj7 \xC2\xB7 Bm7", 517753, {{
        {0xbced39bb90ff59c5ull, 0xea0c4c7d07b10fddull, 0x0b85aba2b290d95aull, 0x3518d706ccd2d2aeull}, {0x54bf0d6dededce7dull, 0xf70d44e2b25f7571ull, 0x86d23e78bc40a754ull, 0xe52c6403e04223cbull}, {0xd076959e375d74f3ull, 0x0f95537af22551d1ull, 0x37c473520120fd7bull, 0x5190f604735249b9ull}}}},
    {1, 77, 0.0f, 8000.0f, 96.0f, "G minor", "Bbmaj7 \xC2\xB7 Dm7 \xC2\xB7 Ebmaj7 \xC2\xB7 F7", 480000, {{
        {0xe22b2d9247ea810bull, 0xd3d3923af729d5b9ull, 0x9786579b0f09805bull, 0x26de7529f9cd5dcdull}, {0xe13d09a02bd85e6bull, 0xa148d2128b4c5bc9ull, 0x96ce38425622b359ull, 0x442f9adc41b9fc11ull}, {0x85281eff12f2dea0ull, 0x5a53740818306c55ull, 0x4aa40d064f715dbbull, 0x8c6aaf40bc8bce2full}}}},
    {2, 9999, 0.0f, 8000.0f, 98.0f, "F minor", "C#maj7 \xC2\xB7 Abmaj7 \xC2\xB7 Eb7 \xC2\xB7 Fm7", 470204, {{
        {0xa6107d8f9dd1c29bull, 0xa8502720b7d36ab1ull, 0xf15da00376f4bb23ull, 0x3c1bad120351f205ull}, {0xb0698a4569e904d3ull, 0xe3c6640ab1e348edull, 0xbbcee28f996357deull, 0x1cd77e2ce80e89d1ull}, {0x6a478f3d29d6fedaull, 0xd677ab6b23a1b179ull, 0xafe5722d3044ea5dull, 0xb4c3e4ff8c96d7bdull}}}},
    {3, 2, 0.0f, 8000.0f, 94.0f, "F minor", "Fm7 \xC2\xB7 Fm7 \xC2\xB7 C#maj7 \xC2\xB7 Cm7", 490213, {{
        {0xdf5b4044af72c769ull, 0x2640a6b904d47f5dull, 0xa0b2febc4d2742e8ull, 0xe48ac447be6c21b6ull}, {0x9e19e37d9dba7467ull, 0xcbd466ea61c12109ull, 0xe787e7fdeba4282bull, 0xd56893aac13c62e6ull}, {0x7e083ee7c28ddbd1ull, 0x025e9921f32dcef1ull, 0x4f2716e4b976fd8full, 0xbb0825b1373c24beull}}}},
    {4, 500, 0.0f, 8000.0f, 89.0f, "F minor", "Bbm7 \xC2\xB7 Fm7 \xC2\xB7 C#maj7 \xC2\xB7 Cm7", 517753, {{
        {0x951ff286ea4452b1ull, 0x19c5b4b5133eb951ull, 0x301c99ed7d269b69ull, 0xdc1cde38972c45a9ull}, {0x2c74f407ebd3a103ull, 0x6a5e60232bad505dull, 0x51ed399fce65523cull, 0xb4b8b3a815a12cedull}, {0x8a285e772bab98e6ull, 0x21b6d2cb24a8e9f5ull, 0xd9b9c411ba008e96ull, 0x016b10e4c687f592ull}}}},
    {5, 4321, 0.0f, 8000.0f, 95.0f, "D minor", "Dm7 \xC2\xB7 C7 \xC2\xB7 Bbmaj7 \xC2\xB7 C7", 485053, {{
        {0xd95db74cfb8ea4cfull, 0x2030d266e83f6389ull, 0x2197ed3c471a4c64ull, 0xa70674d15f93b5bdull}, {0xb941d8fbdb5e1f1aull, 0x80e87de029513ba1ull, 0x05690f60a7170fc9ull, 0xc9c460ecd7476a64ull}, {0xbd3716431e9869ddull, 0xd47b03879139f239ull, 0x713bb8c9dedd49f1ull, 0xbbe405d7dfbdf7abull}}}},
    {6, 42, 0.0f, 8000.0f, 77.0f, "F minor", "Bbm7 \xC2\xB7 Eb7 \xC2\xB7 Abmaj7 \xC2\xB7 Fm7", 598442, {{
        {0xa8e8635e23cf82ddull, 0xda99c7d23d5de609ull, 0xaa17ae848b8af100ull, 0x8a35d08f04e1f066ull}, {0x1c6231ea6e8640f0ull, 0xbbd01e6a7442f1b5ull, 0xd3b560ef466c67a7ull, 0x4f40369d69513473ull}, {0x4139ad5da2da0f30ull, 0x18a88856f25d249dull, 0xcdf28392b4300cdcull, 0xfedf89ea0e116728ull}}}},
    {0, 9999, 0.0f, 32000.0f, 87.0f, "Ab minor", "Emaj7 \xC2\xB7 Bmaj7 \xC2\xB7 F#7 \xC2\xB7 Abm7", 2118621, {{
        {0xf86e8d11217ec86full, 0x773fed86082d278dull, 0xa52b59dd8e87cea6ull, 0xd353840b8ee9237full}, {0x0bf38849019b235dull, 0x898ef4d7b420b9cdull, 0xb7be6dceda7d86f6ull, 0xe63405af5a43a012ull}, {0x68956eb2c2a098e9ull, 0x5747a2faf4267d6dull, 0xb8540e6e14d1a305ull, 0x1d2c819c8edf3d7eull}}}},
    {3, 21, 0.0f, 44100.0f, 110.0f, "G minor", "Cm7 \xC2\xB7 Gm7 \xC2\xB7 Ebmaj7 \xC2\xB7 Dm7", 2309236, {{
        {0x52d7252d2d727614ull, 0xe755343bf6c0fa8dull, 0xfdf77cad4e2af657ull, 0xb4b7a499fd031701ull}, {0x41d634bed315af79ull, 0xf0639cf192b09dbdull, 0x27320d4779930e51ull, 0xc609f5186bf5db2cull}, {0x58f4c1600dc02c3eull, 0x9e770c75f52fbc01ull, 0x6df96fc83b0b01f4ull, 0x814b692b614540aeull}}}},
    {6, 1, 0.0f, 48000.0f, 80.0f, "F minor", "C#maj7 \xC2\xB7 Abmaj7 \xC2\xB7 Eb7 \xC2\xB7 Fm7", 3456000, {{
        {0x44e5efa1e1905db4ull, 0xec6c454f5247da89ull, 0xc03de8e35aecc2d2ull, 0xfd732a6036b4472cull}, {0x279dbe9a69bcb412ull, 0x997d169146733ca5ull, 0x1f5773bb0fde9ddcull, 0x9a274df466aa03e5ull}, {0xff297ac00ee7508full, 0x455dd172adaba1edull, 0xf1cdb54012a60feeull, 0xb2bba6d227a48fc2ull}}}},
    {5, 7, 150.0f, 8000.0f, 150.0f, "F# minor", "F#m7 \xC2\xB7 E7 \xC2\xB7 Dmaj7 \xC2\xB7 E7", 307200, {{
        {0x17983dbe337b2a07ull, 0xa455b454b54c1cd5ull, 0xf7bd983b25494862ull, 0x6078d265ad37809dull}, {0x297aba695864be97ull, 0x6a26312fd87c3ec5ull, 0xdc98c4585c033471ull, 0xb289d12c3b287235ull}, {0x156beecbf1d77da3ull, 0x72212f85b7e88bedull, 0x199dce194c7d70abull, 0x8fa263d60e7765beull}}}},
    {1, 3, 200.0f, 8000.0f, 180.0f, "G minor", "Ebmaj7 \xC2\xB7 Bbmaj7 \xC2\xB7 F7 \xC2\xB7 Gm7", 256000, {{
        {0x6aa87573d2cf8841ull, 0x60406295ad91c251ull, 0x23d91cb3f41046ccull, 0xb13c0e934a3ca020ull}, {0xb55c9c1bdbc538d8ull, 0xdb123ec108ac4b5dull, 0x9aeb37939215bd5aull, 0xd82f320522e7aa75ull}, {0xfa936f8315cbdbe5ull, 0x21ae03bce96cf71dull, 0x0298b20acbaf9696ull, 0xb46bccaff8782bb6ull}}}},
    {0, 1, 0.0f, 8000.0f, 89.0f, "B minor", "Em7 \xC2\xB7 A7 \xC2\xB7 Dmaj7 \xC2\xB7 Bm7", 517753, {{
        {0xbced39bb90ff59c5ull, 0xea0c4c7d07b10fddull, 0x0b85aba2b290d95aull, 0x3518d706ccd2d2aeull}, {0x54bf0d6dededce7dull, 0xf70d44e2b25f7571ull, 0x86d23e78bc40a754ull, 0xe52c6403e04223cbull}, {0xd076959e375d74f3ull, 0x0f95537af22551d1ull, 0x37c473520120fd7bull, 0x5190f604735249b9ull}}}, "B minor"},
    {0, 1, 0.0f, 8000.0f, 89.0f, "A minor", "Dm7 \xC2\xB7 G7 \xC2\xB7 Cmaj7 \xC2\xB7 Am7", 517753, {{
        {0xbced39bb90ff59c5ull, 0x82e26da2128ce795ull, 0x4551456020cfe606ull, 0x714287f8c0edc9d6ull}, {0x54bf0d6dededce7dull, 0x58828465f729a625ull, 0x8b219af80c782339ull, 0xa7fc833ad465ff03ull}, {0xf3ab70b3919e09f6ull, 0x4e1a421f19a4d751ull, 0x0bbb5467d769578dull, 0x0dea0a32aed8b828ull}}}, "A minor"},
    {0, 1, 0.0f, 8000.0f, 89.0f, "G minor", "Cm7 \xC2\xB7 F7 \xC2\xB7 Bbmaj7 \xC2\xB7 Gm7", 517753, {{
        {0xbced39bb90ff59c5ull, 0x6dea2d21838b2385ull, 0xf4daf46f36cb41cdull, 0xf130fd8b3d557cbeull}, {0x54bf0d6dededce7dull, 0xf04222b3b78fd619ull, 0x384e7b1d1043271full, 0xd879930a99665217ull}, {0x6305548f41187a1eull, 0xa0dc6cf8950d3689ull, 0x24bd64b13556ebccull, 0x2da26a47ed73a11dull}}}, "G minor"},
    {0, 1, 0.0f, 8000.0f, 89.0f, "Eb minor", "Abm7 \xC2\xB7 C#7 \xC2\xB7 F#maj7 \xC2\xB7 Ebm7", 517753, {{
        {0xbced39bb90ff59c5ull, 0xaace7371cc480731ull, 0x49212c0a363d10e4ull, 0x84bbacd20435ebc9ull}, {0x54bf0d6dededce7dull, 0xeea7ff55bc501141ull, 0x09d4a2629ec95199ull, 0xf62d42aafacdabb1ull}, {0xd84c5b61bcdd1bdeull, 0xbc8c34644d56d9a9ull, 0xd6d18557f550f2b5ull, 0x543abf8ef996e087ull}}}, "Eb minor"},
    {5, 4321, 0.0f, 8000.0f, 95.0f, "Bb minor", "Bbm7 \xC2\xB7 Ab7 \xC2\xB7 F#maj7 \xC2\xB7 Ab7", 485053, {{
        {0xd95db74cfb8ea4cfull, 0x340563ad1c9f2ef9ull, 0xfa102e0ed0f194faull, 0xe06c17ed20250d19ull}, {0xb941d8fbdb5e1f1aull, 0x6b77055ed8281831ull, 0xf8605cfdb76ec5f4ull, 0x06659959cfbafa26ull}, {0xc0d5b344258368cbull, 0x31dd66e97e18d30dull, 0xbf44edcc0dcf61ffull, 0x5ba292898b0b6031ull}}}, "Bb minor"},
    {1, 77, 0.0f, 8000.0f, 96.0f, "D minor", "Fmaj7 \xC2\xB7 Am7 \xC2\xB7 Bbmaj7 \xC2\xB7 C7", 480000, {{
        {0xe22b2d9247ea810bull, 0x8440ec3c4e5f9bb1ull, 0x1124278ec870eb8cull, 0x13d2e30c58f3e1a1ull}, {0xe13d09a02bd85e6bull, 0x63e8f549712d488dull, 0xa570fb360a8de6b6ull, 0x6c729378dec3dccdull}, {0x2458a7e5efb793d3ull, 0x370c82b6cd49b5adull, 0xb57599b599348693ull, 0x1c3bc241f7eb742bull}}}, "D minor"},
    {3, 21, 0.0f, 44100.0f, 110.0f, "G minor", "Cm7 \xC2\xB7 Gm7 \xC2\xB7 Ebmaj7 \xC2\xB7 Dm7", 2309236, {{
        {0x52d7252d2d727614ull, 0xe755343bf6c0fa8dull, 0xfdf77cad4e2af657ull, 0xb4b7a499fd031701ull}, {0x41d634bed315af79ull, 0xf0639cf192b09dbdull, 0x27320d4779930e51ull, 0xc609f5186bf5db2cull}, {0x58f4c1600dc02c3eull, 0x9e770c75f52fbc01ull, 0x6df96fc83b0b01f4ull, 0x814b692b614540aeull}}}, "G minor"},
    {3, 21, 0.0f, 44100.0f, 110.0f, "B minor", "Em7 \xC2\xB7 Bm7 \xC2\xB7 Gmaj7 \xC2\xB7 F#m7", 2309236, {{
        {0x52d7252d2d727614ull, 0xd06a9806528d13d5ull, 0x43624485ca7f0889ull, 0x7dd225ef4d3b78bdull}, {0x41d634bed315af79ull, 0x1ca7a6f847951b19ull, 0xf9161bb1edce8b28ull, 0x3f560ad1f563fa0full}, {0x2865c61feb3c521aull, 0x19cedf27a1d680c9ull, 0xf29c7e6fae97716aull, 0x515845de2992a061ull}}}, "B minor"},
};
// clang-format on

}  // namespace korva::golden
