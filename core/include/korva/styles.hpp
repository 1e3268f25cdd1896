#pragma once
// Every per-style setting of the generator, one row per style. Code elsewhere
// reads these rows; it never branches on a style name of its own.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korva {

enum class StyleId : uint8_t { soul, orchestra, stadium, cold, maximal, industrial, gospel };

// Two bars of kick positions in sixteenth steps (0..31).
struct KickPattern {
    std::array<float, 8> steps{};
    uint8_t count = 0;
};

// What the kick of a style is made of.
enum class KickVoice : uint8_t {
    kick,      // the "kick" recording
    boom_sub,  // "boom" plus a sub note, sometimes a fifth up
    kick_sub,  // "kick" with a driven sub note under it
};

// The style percussion besides kick and snare.
enum class Percussion : uint8_t {
    hats,             // hats with stride and open hat, shaker in the hook
    timp_figure,      // four pitched timpani in odd bars
    hook_hats,        // straight closed eighths in the hook only
};

struct DrumStyle {
    KickVoice kick;
    float backbeat_send;    // send level of the backbeat snare
    float snare_semitones;  // pitch of the backbeat snare
    bool verse_tamb_pair;   // backbeat is a tambourine pair outside the hook
    bool backbeat_tamb;     // an extra tambourine on every backbeat
    bool odd_bar_brake;     // brake drum on the backbeat of odd bars
    bool ghost_snare;       // ghost snare on step 7 when the loop's draw allows
    Percussion percussion;
    bool fills;             // three-snare fill in bars 7 and 15
};

struct BassStyle {
    bool plays;              // a sampled bass line under the kicks
    float downbeat_beats;    // note length on the bar's first step, in beats
    float other_beats;       // note length elsewhere, in beats
    float gain;
    float cutoff_hz;
    bool saw_layer;          // a saw an octave up with every bass note
    bool sub_note;           // a sustained sub note from each bar start
};

struct FinishStyle {
    float drums_lowpass_hz;
    float drums_drive;
    float bass_drive;
    float music_highpass_hz;
    float music_lowpass_hz;
    float music_drive;  // 0 = no soft clip
    float voice_drive;  // 0 = no soft clip
    float duck_depth;
    std::array<float, 4> target_db;  // Drums, Bass, Music, Voice
    float reverb_decay_s;
    float reverb_damping;
};

struct Composer;
struct Bar;
// The style's music for one bar (see scores/).
using MusicScore = void (*)(Composer& ctx, const Bar& bar);

struct StyleRow {
    StyleId id;
    std::string_view text_id;
    std::string_view display_name;
    float tempo_min, tempo_max;
    int32_t transpose_min, transpose_max;
    float swing;
    float width;
    std::array<uint8_t, 5> progressions;  // rows of the progression table, in drawing order
    uint8_t progression_count;
    bool chord_rate_draw;  // false: no draw, the chords always last two bars
    std::array<KickPattern, 4> kick_patterns;
    uint8_t kick_pattern_count;
    DrumStyle drums;
    BassStyle bass;
    FinishStyle finish;
    MusicScore music;
};

inline constexpr size_t STYLE_COUNT = 7;
extern const std::array<StyleRow, STYLE_COUNT> STYLES;

// Row of a style value as the generator takes it: style modulo 7.
const StyleRow& style_row(uint64_t style);

// A style by text id ("cold"), display name ("Cold 808") or index text ("3").
std::optional<size_t> find_style(std::string_view text);

// Ten four-chord progressions, as rows of the chord table.
extern const std::array<std::array<uint8_t, 4>, 10> PROGRESSIONS;

}  // namespace korva
