#pragma once
// What the host shows and types for each kind of parameter: a stem gain in
// dB on a skewed normalized scale, a choice by its display name, a whole
// number. Pure functions, any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korva/product.hpp"
#include "korva/styles.hpp"

namespace korva::plugin {

inline constexpr float GAIN_SKEW = 0.18138540f;         // puts normalized 0.5 near -27.2 dB
inline constexpr float MINUS_INFINITY_GAIN = 0.00001f;  // below this a gain reads "-inf"

// Conversions of the individual kinds. Texts never carry the unit; the host
// shows " dB" after a gain text. Text parsing ignores the locale.
float gain_to_normalized(float gain);                        // clamps the gain into 0..GAIN_MAX
float normalized_to_gain(float normalized);                  // clamps the normalized value into 0..1
std::string gain_to_text(float gain);                        // "-inf", "0.0", "-6.0", "6.0"
std::optional<float> text_to_gain(std::string_view text);    // "-6 dB", "-inf", "+12" -> GAIN_MAX
// A choice by display name: the index of the one of `count` names the
// trimmed text equals exactly (case and spaces included).
std::optional<size_t> text_to_choice(std::string_view text, std::string_view (*name)(size_t), size_t count);
std::string integer_to_text(int64_t n);
// A decimal integer with an optional sign, trimmed, clamped into min..max.
std::optional<int64_t> text_to_integer(std::string_view text, int64_t min, int64_t max);

// The style and beat number's own forms of the two.
std::string style_to_text(size_t index);                     // display name ("Cold 808")
std::optional<size_t> text_to_style(std::string_view text);  // exact display name, trimmed
std::string beat_to_text(int32_t beat);
std::optional<int32_t> text_to_beat(std::string_view text);  // decimal integer, clamped into the beat range

}  // namespace korva::plugin
