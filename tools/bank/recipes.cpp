#include "recipes.hpp"

#include <array>
#include <utility>

namespace bank_tool {

namespace {

// FluidR3 GM presets: bank 0 holds the General MIDI programs, bank 128 the kits.
constexpr Voice GRAND{0, 0}, DRAWBAR{0, 16}, VIOLIN{0, 40}, CELLO{0, 42}, HARP{0, 46}, TIMPANI{0, 47},
    CHOIR_AAH{0, 52}, VOICE_OOH{0, 53}, TRUMPET{0, 56}, TROMBONE{0, 57}, FINGER_BASS{0, 33};
constexpr Voice STANDARD_KIT{128, 0}, POWER_KIT{128, 16}, TR808_KIT{128, 25};
constexpr Voice SINE{8, 80};

constexpr Instrument INSTRUMENTS[] = {
    // name    voice        vel  release measured stretch
    {"piano", GRAND, 100, 0.40, 0.05, 0.60},
    // The drawbar preset sounds its 8-foot stop an octave below the key and a
    // 16-foot stop two octaves below, louder than the 8-foot. Played an
    // octave up with the 16-foot taken out, the 8-foot lands on the listed
    // pitch with the 4-, 2 2/3-, 2- and 1-foot stops over it.
    {"organ", DRAWBAR, 100, 0.15, 0.10, 1.00, false, 12, true},
    {"vln", VIOLIN, 100, 0.30, 0.40, 2.20, true},
    {"cel", CELLO, 100, 0.30, 0.40, 2.20, true},
    {"vsp", VIOLIN, 110, 0.30, 0.03, 0.25},  // 0.15 s bow strokes
    {"harp", HARP, 100, 0.00, 0.05, 0.60},
    {"tpt", TRUMPET, 100, 0.25, 0.15, 1.00},
    {"tbn", TROMBONE, 100, 0.25, 0.15, 1.00},
    {"bass", FINGER_BASS, 110, 0.20, 0.05, 0.80},
    {"timp", TIMPANI, 110, 0.00, 0.05, 0.60},
    {"ooh", VOICE_OOH, 100, 0.25, 0.20, 0.60},
};

// line, key. Violin keys 59-61 put the second harmonic 20 cents above the
// others; cello keys 55-57 hold two fundamentals 40 cents apart, 64-66 a
// fundamental 10 cents below its harmonics. Bass keys 31-32 murmur for 40 ms
// before the pluck, so G1 is played from key 30.
constexpr std::pair<int, int> KEYS[] = {{13, 58}, {22, 58}, {23, 63}, {48, 30}};

constexpr Hit HITS[] = {
    {51, "kick", STANDARD_KIT, 36, 115},
    {52, "kick", POWER_KIT, 36, 115},
    {53, "snare", STANDARD_KIT, 38, 115},
    {54, "snare", STANDARD_KIT, 40, 115},
    {59, "hat", STANDARD_KIT, 42, 100},
    {60, "ohat", STANDARD_KIT, 46, 100},
    {61, "crash", STANDARD_KIT, 49, 110},
    {62, "tamb", STANDARD_KIT, 54, 100},
    {63, "shk", STANDARD_KIT, 82, 100},
    {64, "anvil", STANDARD_KIT, 53, 127},
    {65, "brake", STANDARD_KIT, 56, 120},
};

constexpr Boom BOOM = {55, TR808_KIT, 36, 0.5f, SINE, 33, 7.0, 0.06, 0.45};  // A1, 55 Hz

// E minor pentatonic around E4, each phrase coming home to E4.
constexpr int B3 = 59, D4 = 62, E4 = 64, G4 = 67, A4 = 69, B4 = 71, D5 = 74;
constexpr PhraseNote P66[] = {{G4, 0.35}, {E4, 0}};
constexpr PhraseNote P67[] = {{E4, 0.30}, {G4, 0.30}, {A4, 0.30}, {E4, 0}};
constexpr PhraseNote P68[] = {{B4, 0.30}, {E4, 0}};
constexpr PhraseNote P69[] = {{D5, 0.30}, {B4, 0.30}, {E4, 0}};
constexpr PhraseNote P70[] = {{E4, 0.25}, {D4, 0.22}, {E4, 0}};
constexpr PhraseNote P71[] = {{A4, 0.30}, {G4, 0.30}, {D4, 0.30}, {E4, 0}};
constexpr PhraseNote P72[] = {{E4, 0.30}, {G4, 0.22}, {B4, 0.35}, {E4, 0}};
constexpr PhraseNote P73[] = {{B3, 0.40}, {E4, 0}};
constexpr PhraseNote P74[] = {{G4, 0.25}, {A4, 0.25}, {E4, 0}};

const std::array<Phrase, 9> PHRASES = {{
    {66, P66}, {67, P67}, {68, P68}, {69, P69}, {70, P70}, {71, P71}, {72, P72}, {73, P73}, {74, P74},
}};

}  // namespace

std::optional<Instrument> instrument(std::string_view name) {
    for (const Instrument& i : INSTRUMENTS)
        if (i.name == name) return i;
    return std::nullopt;
}

std::optional<int> played_key(int line) {
    for (const auto& [l, key] : KEYS)
        if (l == line) return key;
    return std::nullopt;
}

std::optional<Hit> hit(int line) {
    for (const Hit& h : HITS)
        if (h.line == line) return h;
    return std::nullopt;
}

std::optional<Phrase> phrase(int line) {
    for (const Phrase& p : PHRASES)
        if (p.line == line) return p;
    return std::nullopt;
}

std::optional<Boom> boom(int line) {
    if (line == BOOM.line) return BOOM;
    return std::nullopt;
}

Voice chop_voice() { return CHOIR_AAH; }
int chop_velocity() { return 100; }

}  // namespace bank_tool
