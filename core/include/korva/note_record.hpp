#pragma once
// The notes of a loop: every sound the generator starts, with where and how
// it sounds. Plain values in one flat list, sorted by start frame, so a player
// can walk it without allocating.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace korva {

// What sounds: the bank's instruments by their names, and the two synthesised
// voices. `other` stands for a bank name the generator does not know.
enum class Instrument : uint8_t {
    piano,
    organ,
    vln,
    cel,
    vsp,
    harp,
    tpt,
    tbn,
    bass,
    chop,
    ooh,
    kick,
    snare,
    boom,
    timp,
    hat,
    ohat,
    crash,
    tamb,
    shk,
    anvil,
    brake,
    saw,
    sub,
    other,
};
inline constexpr size_t INSTRUMENT_COUNT = static_cast<size_t>(Instrument::other) + 1;

// In the order of Instrument: the bank's names, then "saw", "sub", "other".
inline constexpr std::array<std::string_view, INSTRUMENT_COUNT> INSTRUMENT_NAMES = {
    "piano", "organ", "vln", "cel",  "vsp",   "harp", "tpt", "tbn",   "bass",  "chop", "ooh", "kick", "snare",
    "boom",  "timp",  "hat", "ohat", "crash", "tamb", "shk", "anvil", "brake", "saw",  "sub", "other"};

// The instrument a bank name stands for; `other` when there is none.
Instrument instrument_named(std::string_view name);

struct Note {
    uint64_t start = 0;           // first frame
    uint64_t length = 0;          // frames it sounds, cut at the loop end; never 0
    std::optional<float> note{};  // MIDI note it sounds at (may be fractional); none for unpitched hits
    float gain = 0.0f;            // the level it was placed or synthesised with
    float pan = 0.0f;             // -1 left to 1 right; 0 for the centred voices
    Instrument instrument = Instrument::other;
    uint8_t stem = 0;  // DRUMS, BASS, MUSIC or VOICE
};

// A player copies notes around freely, allocation-free.
static_assert(std::is_trivially_copyable_v<Note>);

// make fills it in the order the sounds are made and sorts it by start frame
// (stable: equal starts keep that order) before handing it over.
using NoteRecord = std::vector<Note>;

// Whether make also hands back the loop's notes. The stems are the same either way.
enum class Notes : bool { no = false, yes = true };

}  // namespace korva
