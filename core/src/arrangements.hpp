#pragma once
// The music arrangement of every style: which instruments and saw voices play
// on which steps of a bar, at which notes of the bar's chord, with which
// lengths, levels, pans, sends and cutoffs. One table per style; a bar plays
// its sections in order, and every line in order within them, because that
// order is the order of the random draws and of the additions into the stems.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "render_context.hpp"
#include "styles.hpp"

namespace korva::music {

// A short constant list, written inline in the tables.
template <class T, size_t N>
struct List {
    std::array<T, N> items{};
    size_t count = 0;

    constexpr List() = default;
    constexpr List(std::initializer_list<T> list) {
        for (const T& item : list) items[count++] = item;  // too many items: not a constant expression
    }
    constexpr const T* begin() const { return items.data(); }
    constexpr const T* end() const { return items.data() + count; }
    constexpr size_t size() const { return count; }
};

// Bars a figure or a voice sounds in.
enum class When : uint8_t {
    always,
    hook,              // bars 12 to 19
    not_hook,
    intro_or_hook,     // bars 0 to 3 and 12 to 19
    not_intro,         // bar 4 on
    not_verse,         // all but bars 4 to 11
    hook_fourth,       // hook bars with b mod 4 = 0: 12 and 16
    even_from_4,       // 4, 6, ..., 22
    intro_or_last_of_four,  // 0 to 3, then 7, 11, 15, 19, 23
};

// The note a step plays, before its semitones.
enum class Tone : uint8_t {
    none,      // unpitched (a sample by position)
    n,         // V_k: the voicing note of the current round k
    n_top_up,  // V_k, the top one (k = 2) an octave higher
    v0,
    v1,
    v2,
    bass,   // the bar's bass note B
    riff,   // B raised an octave, which stands for B for the rest of the bar
    drawn,  // V_i, with i drawn at the step: sat(r x 3) mod 3
};

// Step 0 of the grid is the bar start.
inline constexpr float BAR_START = 0.0f;

struct Step {
    float step = BAR_START;  // sixteenth within the bar; odd steps swing
    Tone tone = Tone::none;
    float semitones = 0.0f;  // over the tone
    float accent = 1.0f;     // centre of the drawn velocity, when the figure draws one
};

enum class Kind : uint8_t {
    at_note,  // the recording of the name nearest the note, retuned to it
    saw,      // the detuned saw voice; `gain` is its level
    nth,      // a recording by position, `semitones` from the recording
};

// Which recording a `nth` voice takes.
enum class Pick : uint8_t { first, bar, half_bar };

struct Length {
    float value = 0.0f;
    bool beats = false;  // a multiple of the beat; otherwise seconds
};
constexpr Length beats(float v) { return {v, true}; }
constexpr Length seconds(float v) { return {v, false}; }

// pan = at_k0 + per_k x k, k the round of the voicing note.
struct Pan {
    float at_k0 = 0.0f;
    float per_k = 0.0f;
};

// One sound of a figure, played on each of its steps.
struct Voice {
    When when = When::always;
    Kind kind = Kind::at_note;
    std::string_view name = {};  // bank name
    size_t stem = MUSIC;
    float semitones = 0.0f;  // over the step's note; for `nth` the transposition
    Pick pick = Pick::first;
    Length length = {};
    float gain = 0.0f;  // times the step's velocity when the figure draws one
    Pan pan = {};
    float send = 0.0f;
    float cutoff = 0.0f;
    float sweep = 0.0f;    // saw only
    float width = 0.0f;    // saw only
    uint64_t strum = 0;    // frames later for each round k
};

// What a figure draws at each of its steps, before the step's voices.
enum class Draw : uint8_t {
    none,
    velocity,    // gain x vel(r, accent), vel(r, a) = ((r - 0.5) x 0.12 + 1) x a
    chord_tone,  // the voicing note of Tone::drawn
};

struct Figure {
    When when = When::always;
    Draw draw = Draw::none;
    bool each_note = false;  // every step plays its voices for V0, V1, V2 in turn
    List<Step, 8> steps;
    List<Voice, 4> voices;
};

// A run of figures, once or once per voicing note (k = 0, 1, 2, outermost).
struct Section {
    bool each_note = false;
    List<Figure, 4> figures;
};

struct Arrangement {
    StyleId style;
    List<Section, 3> sections;
};

const Arrangement& arrangement(StyleId style);

}  // namespace korva::music
