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

#include "bank.hpp"
#include "generator.hpp"
#include "mix.hpp"

namespace korva::golden {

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
        {0xbced39bb90ff59c5ull, 0xea0c4c7d07b10fddull, 0x0b85aba2b290d95aull, 0x3518d706ccd2d2aeull}, {0xa0e1f1f80f7701cfull, 0xa56ba55b0dfaee75ull, 0x86d23e78bc40a754ull, 0xc8af0df105092e9full}, {0xebe3fc32ffdb11f3ull, 0x8201f7c0ad7e744dull, 0x37c473520120fd7bull, 0xdaad9189745dee6dull}}}},
    {1, 77, 0.0f, 8000.0f, 96.0f, "G minor", "Bbmaj7 \xC2\xB7 Dm7 \xC2\xB7 Ebmaj7 \xC2\xB7 F7", 480000, {{
        {0xe22b2d9247ea810bull, 0xd3d3923af729d5b9ull, 0x9786579b0f09805bull, 0x26de7529f9cd5dcdull}, {0xaf2cb9d14b4d7f0bull, 0xaa004bd28b6ce739ull, 0x96ce38425622b359ull, 0x0d6996167b565003ull}, {0x44c24931521882a0ull, 0xe126d57a134378b5ull, 0x4aa40d064f715dbbull, 0x272c2a66d0e160b5ull}}}},
    {2, 9999, 0.0f, 8000.0f, 98.0f, "F minor", "C#maj7 \xC2\xB7 Abmaj7 \xC2\xB7 Eb7 \xC2\xB7 Fm7", 470204, {{
        {0xa6107d8f9dd1c29bull, 0xa8502720b7d36ab1ull, 0xf15da00376f4bb23ull, 0x3c1bad120351f205ull}, {0x445b7177b945de32ull, 0x67bd76557c2cdf89ull, 0xbbcee28f996357deull, 0x91aeef499765fe51ull}, {0x293b756f2d0ee896ull, 0x5cd81a54a4e54685ull, 0xafe5722d3044ea5dull, 0xf46c50e1e6348905ull}}}},
    {3, 2, 0.0f, 8000.0f, 94.0f, "F minor", "Fm7 \xC2\xB7 Fm7 \xC2\xB7 C#maj7 \xC2\xB7 Cm7", 490213, {{
        {0xdf5b4044af72c769ull, 0x2640a6b904d47f5dull, 0xa0b2febc4d2742e8ull, 0xe48ac447be6c21b6ull}, {0x927638b1244b4841ull, 0x8c3dc161d4d09e55ull, 0xe787e7fdeba4282bull, 0x8c5399c9651f5106ull}, {0x13bc8ec0203bf1daull, 0xf63b3610ddda5819ull, 0x4f2716e4b976fd8full, 0x844340f24a0fb02aull}}}},
    {4, 500, 0.0f, 8000.0f, 89.0f, "F minor", "Bbm7 \xC2\xB7 Fm7 \xC2\xB7 C#maj7 \xC2\xB7 Cm7", 517753, {{
        {0x951ff286ea4452b1ull, 0x19c5b4b5133eb951ull, 0x301c99ed7d269b69ull, 0xdc1cde38972c45a9ull}, {0x2bf823bea60915dbull, 0x45bd2750de9e7fe1ull, 0x51ed399fce65523cull, 0xada7e9fbff8ad3d3ull}, {0xf81e8912945b464cull, 0x7a49d8014f3b7ff5ull, 0xd9b9c411ba008e96ull, 0x68b2d717a4a97204ull}}}},
    {5, 4321, 0.0f, 8000.0f, 95.0f, "D minor", "Dm7 \xC2\xB7 C7 \xC2\xB7 Bbmaj7 \xC2\xB7 C7", 485053, {{
        {0xd95db74cfb8ea4cfull, 0x2030d266e83f6389ull, 0x2197ed3c471a4c64ull, 0xa70674d15f93b5bdull}, {0x5f2f093b1a2e93abull, 0x6923109fd4d36d25ull, 0x05690f60a7170fc9ull, 0x38be5cb0cc393ca4ull}, {0xb83deac6b44484f6ull, 0xc6f3f1bb839f19d1ull, 0x713bb8c9dedd49f1ull, 0xfb96e4242e7e9c6bull}}}},
    {6, 42, 0.0f, 8000.0f, 77.0f, "F minor", "Bbm7 \xC2\xB7 Eb7 \xC2\xB7 Abmaj7 \xC2\xB7 Fm7", 598442, {{
        {0xa8e8635e23cf82ddull, 0xda99c7d23d5de609ull, 0xaa17ae848b8af100ull, 0x8a35d08f04e1f066ull}, {0xa37bbff35cd8911cull, 0x298718cbae4e0d99ull, 0xd3b560ef466c67a7ull, 0x2c292ba4809172fcull}, {0x4048b4f3c0c8385cull, 0x33a691e61e400ea9ull, 0xcdf28392b4300cdcull, 0xb70753c527c8827dull}}}},
    {0, 9999, 0.0f, 32000.0f, 87.0f, "Ab minor", "Emaj7 \xC2\xB7 Bmaj7 \xC2\xB7 F#7 \xC2\xB7 Abm7", 2118621, {{
        {0xf86e8d11217ec86full, 0x773fed86082d278dull, 0xa52b59dd8e87cea6ull, 0xd353840b8ee9237full}, {0xc4dea32297dedf9dull, 0xdc9d06765673051dull, 0xb7be6dceda7d86f6ull, 0xf043d009abe13086ull}, {0x23a9eee0c54d3919ull, 0x8da5db3e910e9e99ull, 0xb8540e6e14d1a305ull, 0x9ec10570f009ec2eull}}}},
    {3, 21, 0.0f, 44100.0f, 110.0f, "G minor", "Cm7 \xC2\xB7 Gm7 \xC2\xB7 Ebmaj7 \xC2\xB7 Dm7", 2309236, {{
        {0x52d7252d2d727614ull, 0xe755343bf6c0fa8dull, 0xfdf77cad4e2af657ull, 0xb4b7a499fd031701ull}, {0xfe03cfecee65560dull, 0xb3fb75c464ac137dull, 0x27320d4779930e51ull, 0xd139c19d3044bb1cull}, {0x6058449b6f49f539ull, 0x1beb1ba14b541171ull, 0x6df96fc83b0b01f4ull, 0xd0f6884e79521854ull}}}},
    {6, 1, 0.0f, 48000.0f, 80.0f, "F minor", "C#maj7 \xC2\xB7 Abmaj7 \xC2\xB7 Eb7 \xC2\xB7 Fm7", 3456000, {{
        {0x44e5efa1e1905db4ull, 0xec6c454f5247da89ull, 0xc03de8e35aecc2d2ull, 0xfd732a6036b4472cull}, {0x1a9f20211cb03db8ull, 0xc38d979999071531ull, 0x1f5773bb0fde9ddcull, 0xd05ab4156b1478d5ull}, {0x056095c2285765bcull, 0x5c5951a948101ed9ull, 0xf1cdb54012a60feeull, 0x10dfcd57414fe4c5ull}}}},
    {5, 7, 150.0f, 8000.0f, 150.0f, "F# minor", "F#m7 \xC2\xB7 E7 \xC2\xB7 Dmaj7 \xC2\xB7 E7", 307200, {{
        {0x17983dbe337b2a07ull, 0xa455b454b54c1cd5ull, 0xf7bd983b25494862ull, 0x6078d265ad37809dull}, {0x2dd81604282682f8ull, 0x0cfc329429b922c5ull, 0xdc98c4585c033471ull, 0xc4561187ab3d6e55ull}, {0x30e13ebc35b6afd6ull, 0x8973a9fe7cc2b4a9ull, 0x199dce194c7d70abull, 0x0be88e2fddf4807eull}}}},
    {1, 3, 200.0f, 8000.0f, 180.0f, "G minor", "Ebmaj7 \xC2\xB7 Bbmaj7 \xC2\xB7 F7 \xC2\xB7 Gm7", 256000, {{
        {0x6aa87573d2cf8841ull, 0x60406295ad91c251ull, 0x23d91cb3f41046ccull, 0xb13c0e934a3ca020ull}, {0xd9e0d78cdfea95b8ull, 0x5d9907ec162f95adull, 0x9aeb37939215bd5aull, 0x7edc5f8b8df450c5ull}, {0x4f1d1a8fd14d7cd5ull, 0x087f6f7052c069f5ull, 0x0298b20acbaf9696ull, 0xf8ca0fcf74b39e7aull}}}},
    {0, 1, 0.0f, 8000.0f, 89.0f, "B minor", "Em7 \xC2\xB7 A7 \xC2\xB7 Dmaj7 \xC2\xB7 Bm7", 517753, {{
        {0xbced39bb90ff59c5ull, 0xea0c4c7d07b10fddull, 0x0b85aba2b290d95aull, 0x3518d706ccd2d2aeull}, {0xa0e1f1f80f7701cfull, 0xa56ba55b0dfaee75ull, 0x86d23e78bc40a754ull, 0xc8af0df105092e9full}, {0xebe3fc32ffdb11f3ull, 0x8201f7c0ad7e744dull, 0x37c473520120fd7bull, 0xdaad9189745dee6dull}}}, "B minor"},
    {0, 1, 0.0f, 8000.0f, 89.0f, "A minor", "Dm7 \xC2\xB7 G7 \xC2\xB7 Cmaj7 \xC2\xB7 Am7", 517753, {{
        {0xbced39bb90ff59c5ull, 0x82e26da2128ce795ull, 0x4551456020cfe606ull, 0x714287f8c0edc9d6ull}, {0xa0e1f1f80f7701cfull, 0xf8591de7c3f3975dull, 0x8b219af80c782339ull, 0xf7ebf0c26ead46dfull}, {0x3ab323d77d9d1c0bull, 0x2812f8485f02d6a1ull, 0x0bbb5467d769578dull, 0x424529adc4a8abdcull}}}, "A minor"},
    {0, 1, 0.0f, 8000.0f, 89.0f, "G minor", "Cm7 \xC2\xB7 F7 \xC2\xB7 Bbmaj7 \xC2\xB7 Gm7", 517753, {{
        {0xbced39bb90ff59c5ull, 0x6dea2d21838b2385ull, 0xf4daf46f36cb41cdull, 0xf130fd8b3d557cbeull}, {0xa0e1f1f80f7701cfull, 0x5c199181871e3041ull, 0x384e7b1d1043271full, 0xd59273d2c8eee427ull}, {0xd390a0616979f325ull, 0x30f647f4240dcfadull, 0x24bd64b13556ebccull, 0x95abdd8944d4e1e1ull}}}, "G minor"},
    {0, 1, 0.0f, 8000.0f, 89.0f, "Eb minor", "Abm7 \xC2\xB7 C#7 \xC2\xB7 F#maj7 \xC2\xB7 Ebm7", 517753, {{
        {0xbced39bb90ff59c5ull, 0xaace7371cc480731ull, 0x49212c0a363d10e4ull, 0x84bbacd20435ebc9ull}, {0xa0e1f1f80f7701cfull, 0x178e0cfa804f9445ull, 0x09d4a2629ec95199ull, 0x2cd4418f886d40edull}, {0x19f074c04e92c2efull, 0x58884400110e465dull, 0xd6d18557f550f2b5ull, 0xceea8f15aa423c07ull}}}, "Eb minor"},
    {5, 4321, 0.0f, 8000.0f, 95.0f, "Bb minor", "Bbm7 \xC2\xB7 Ab7 \xC2\xB7 F#maj7 \xC2\xB7 Ab7", 485053, {{
        {0xd95db74cfb8ea4cfull, 0x340563ad1c9f2ef9ull, 0xfa102e0ed0f194faull, 0xe06c17ed20250d19ull}, {0x5f2f093b1a2e93abull, 0xc1b0aaf40a918275ull, 0xf8605cfdb76ec5f4ull, 0xce042382d7ae89c6ull}, {0xdec3cd4bc0911aebull, 0xe12cba5c4b3c5f49ull, 0xbf44edcc0dcf61ffull, 0xc8c148f12ff65c9dull}}}, "Bb minor"},
    {1, 77, 0.0f, 8000.0f, 96.0f, "D minor", "Fmaj7 \xC2\xB7 Am7 \xC2\xB7 Bbmaj7 \xC2\xB7 C7", 480000, {{
        {0xe22b2d9247ea810bull, 0x8440ec3c4e5f9bb1ull, 0x1124278ec870eb8cull, 0x13d2e30c58f3e1a1ull}, {0xaf2cb9d14b4d7f0bull, 0x0a0e59f52e411e1dull, 0xa570fb360a8de6b6ull, 0x2341dcb1c81f58e2ull}, {0x8654714e0747d40full, 0x3b07f243687ed591ull, 0xb57599b599348693ull, 0x3f2230364d8eeb6cull}}}, "D minor"},
    {3, 21, 0.0f, 44100.0f, 110.0f, "G minor", "Cm7 \xC2\xB7 Gm7 \xC2\xB7 Ebmaj7 \xC2\xB7 Dm7", 2309236, {{
        {0x52d7252d2d727614ull, 0xe755343bf6c0fa8dull, 0xfdf77cad4e2af657ull, 0xb4b7a499fd031701ull}, {0xfe03cfecee65560dull, 0xb3fb75c464ac137dull, 0x27320d4779930e51ull, 0xd139c19d3044bb1cull}, {0x6058449b6f49f539ull, 0x1beb1ba14b541171ull, 0x6df96fc83b0b01f4ull, 0xd0f6884e79521854ull}}}, "G minor"},
    {3, 21, 0.0f, 44100.0f, 110.0f, "B minor", "Em7 \xC2\xB7 Bm7 \xC2\xB7 Gmaj7 \xC2\xB7 F#m7", 2309236, {{
        {0x52d7252d2d727614ull, 0xd06a9806528d13d5ull, 0x43624485ca7f0889ull, 0x7dd225ef4d3b78bdull}, {0xfe03cfecee65560dull, 0xce75cf6c825e7bbdull, 0xf9161bb1edce8b28ull, 0x8ac9645becd7a437ull}, {0x054d8446f8ca33aeull, 0x74ef42bef66db401ull, 0xf29c7e6fae97716aull, 0x9886adf2d5729741ull}}}, "B minor"},
};
// clang-format on

}  // namespace korva::golden
