#pragma once
// Chords, labels and voice-leading. All material is written in E minor and
// moved into the loop's key by one integer transpose.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

struct ChordRow {
    std::string_view name;
    std::array<int32_t, 4> tones;  // semitones above the key's E
    int32_t root;
};

inline constexpr std::array<ChordRow, 6> CHORD_TABLE = {{
    {"Em7", {0, 3, 7, 10}, 0},
    {"Gmaj7", {3, 7, 10, 14}, 3},
    {"Am7", {5, 8, 12, 15}, 5},
    {"Bm7", {7, 10, 14, 17}, 7},
    {"Cmaj7", {8, 12, 15, 19}, 8},
    {"D7", {10, 14, 17, 20}, 10},
}};

inline constexpr std::array<std::string_view, 12> NOTE_NAMES = {
    "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};

// MIDI pitches of the bar's chordal parts, normally three, ascending.
using Voicing = std::vector<float>;

std::array<float, 4> chord_pitches(size_t row, int32_t transpose);
std::string_view chord_suffix(std::string_view name);
std::string chord_label(size_t row, int32_t transpose);
// The four chords' labels joined with " · ".
std::string chord_text(const std::array<uint8_t, 4>& rows, int32_t transpose);
// E minor moved by transpose, for instance "B minor" for 7.
std::string key_text(int32_t transpose);
// The pitch class (0 = C, 11 = B) of that minor key's tonic.
size_t key_tonic(int32_t transpose);

// One of the twelve minor keys, by its tonic's pitch class (0 = C ... 11 = B).
struct MinorKey {
    uint8_t tonic = 0;
    friend bool operator==(MinorKey, MinorKey) = default;
};
inline constexpr size_t KEY_COUNT = 12;

// "C minor" ... "B minor", as the key text names it.
std::string key_name(MinorKey key);
// A key by its name exactly as key_name writes it; nothing for any other text.
std::optional<MinorKey> find_key(std::string_view name);
// The transpose that puts the loop in `key` nearest the middle of lo..hi, the
// lower of two on a tie: inside lo..hi whenever the range holds the key.
int32_t transpose_for_key(MinorKey key, int32_t lo, int32_t hi);

std::vector<float> lead_voices(const std::vector<float>& previous, const std::vector<float>& targets);
Voicing voice_bar(const Voicing& previous, size_t row, int32_t transpose);

}  // namespace korva
