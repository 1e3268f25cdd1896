#pragma once
// Every parameter of the instrument, one row each, in declaration order (the
// order in which hosts list them). The host layers build their parameter
// lists from this table, the saved state reads and writes by it, and the
// engine reads by it. A new parameter is one enumerator and one row, plus
// what it does.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korva/harmony.hpp"
#include "korva/product.hpp"
#include "korva/styles.hpp"

namespace korva::plugin {

// Numeric parameter id from a text id: h = h * 31 + byte (mod 2^32) over the
// bytes, top bit cleared. Hosts store automation under these numbers.
constexpr uint32_t param_hash(std::string_view id) {
    uint32_t h = 0;
    for (char c : id) h = h * 31u + static_cast<uint8_t>(c);
    return h & 0x7fffffffu;
}

// The parameters by name, in the table's order.
enum class ParamIndex : uint8_t { style, beat, drums, bass, music, voice, key };

enum class ParamKind : uint8_t {
    choice,   // one of a list: index min..max, normalized (i - min) / (max - min)
    integer,  // a whole number min..max, normalized (n - min) / (max - min)
    gain,     // linear gain min..max on a skewed normalized scale (param_text.hpp)
};

// A choice's values: what the host shows for each and what the saved state
// stores for it. Every choice row has both.
struct Choices {
    std::string_view (*name)(size_t index) = nullptr;  // display name ("Cold 808")
    std::string_view (*id)(size_t index) = nullptr;    // saved id ("cold")
};

struct ParamRow {
    ParamIndex index;
    std::string_view id;    // text id, also the numeric id's source
    std::string_view name;  // display name
    ParamKind kind;
    float min;  // plain range and default
    float max;
    float default_value;
    std::string_view unit;       // shown after the value's text
    float smoothing_ms;          // a linear ramp of this length to each new value; 0: none
    std::string_view state_key;  // its member in the saved state's "params"
    Choices choices{};           // choice kind only
    // Saved only when not at its default, and a state without it restores the
    // default: a parameter added later leaves the states of earlier projects
    // as they were, byte for byte, both ways.
    bool saved_unless_default = false;

    constexpr uint32_t hash() const { return param_hash(id); }
    // Steps on the normalized scale: max - min for the discrete kinds, 0 (continuous) for gains.
    constexpr uint32_t step_count() const {
        return kind == ParamKind::gain ? 0u : static_cast<uint32_t>(max - min);
    }
};

inline constexpr float GAIN_SMOOTHING_MS = 20.0f;

std::string_view style_name(size_t index);
std::string_view style_id(size_t index);
// "Auto" (the beat's own key) for 0, then the twelve minor keys "C minor" ...
// "B minor"; the saved state stores the same names.
inline constexpr size_t KEY_CHOICES = 1 + KEY_COUNT;
std::string_view key_choice_name(size_t index);

// A stem gain: 0.0..GAIN_MAX, default 1.0 (0 dB), unit " dB", 20 ms smoothing.
constexpr ParamRow gain_row(ParamIndex index, std::string_view id, std::string_view name) {
    return {index, id, name, ParamKind::gain, 0.0f, GAIN_MAX, 1.0f, " dB", GAIN_SMOOTHING_MS, id};
}

inline constexpr std::array PARAM_TABLE = {
    ParamRow{ParamIndex::style, "sound", "Sound", ParamKind::choice, 0.0f, static_cast<float>(STYLE_COUNT - 1), 0.0f,
             "", 0.0f, "sound", {&style_name, &style_id}},
    ParamRow{ParamIndex::beat, "beat", "Beat number", ParamKind::integer, static_cast<float>(BEAT_MIN),
             static_cast<float>(BEAT_MAX), 1.0f, "", 0.0f, "beat"},
    gain_row(ParamIndex::drums, "drums", "Drums"),
    gain_row(ParamIndex::bass, "bass", "Bass"),
    gain_row(ParamIndex::music, "music", "Music"),
    gain_row(ParamIndex::voice, "voice", "Voice"),
    ParamRow{ParamIndex::key, "key", "Key", ParamKind::choice, 0.0f, static_cast<float>(KEY_CHOICES - 1), 0.0f, "",
             0.0f, "key", {&key_choice_name, &key_choice_name}, true},
};

inline constexpr size_t PARAM_COUNT = PARAM_TABLE.size();

constexpr const ParamRow& param_row(ParamIndex index) { return PARAM_TABLE[static_cast<size_t>(index)]; }

// The gain rows are the stems' levels, in stem order.
inline constexpr std::array<ParamIndex, STEM_COUNT> STEM_GAINS = [] {
    std::array<ParamIndex, STEM_COUNT> gains{};
    size_t k = 0;
    for (const ParamRow& row : PARAM_TABLE)
        if (row.kind == ParamKind::gain) gains.at(k++) = row.index;  // .at: more gains than stems fails here
    if (k != STEM_COUNT) throw "one gain per stem";
    return gains;
}();

namespace detail {
constexpr bool table_is_well_formed() {
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        const ParamRow& row = PARAM_TABLE[i];
        if (static_cast<size_t>(row.index) != i) return false;  // rows in enumerator order
        if (!(row.min <= row.default_value && row.default_value <= row.max)) return false;
        for (size_t j = 0; j < i; ++j) {
            const ParamRow& other = PARAM_TABLE[j];
            if (other.id == row.id || other.hash() == row.hash() || other.state_key == row.state_key) return false;
        }
    }
    return true;
}
}  // namespace detail
static_assert(detail::table_is_well_formed(), "rows in enumerator order, with unique ids, hashes and state keys");

// One plain value per parameter, in the table's order; defaults unless set.
struct ParamValues {
    std::array<float, PARAM_COUNT> plain = [] {
        std::array<float, PARAM_COUNT> defaults{};
        for (size_t i = 0; i < PARAM_COUNT; ++i) defaults[i] = PARAM_TABLE[i].default_value;
        return defaults;
    }();

    float& operator[](ParamIndex index) { return plain[static_cast<size_t>(index)]; }
    const float& operator[](ParamIndex index) const { return plain[static_cast<size_t>(index)]; }
    bool operator==(const ParamValues&) const = default;
};

}  // namespace korva::plugin
