#include "param_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "param_table.hpp"

namespace korva::plugin {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A decimal float with an optional sign, nothing else around it.
std::optional<float> parse_float(std::string_view s) {
    // from_chars takes no leading plus, so it is removed here; the second check keeps "+-6" from
    // being read as -6.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // Out of range is still a number: a huge magnitude or one too close to 0.
    // The double reading tells which ("0.000...001" has no exponent to go
    // by); past the double range too, the exponent's sign does.
    if (ec == std::errc::result_out_of_range && end == s.data() + s.size()) {
        // "1e39" overflows a float but reads as a double above 1, giving infinity; "1e-60" reads
        // below 1 and gives 0.
        double wide = 0.0;
        const auto wide_read = std::from_chars(s.data(), s.data() + s.size(), wide, std::chars_format::general);
        const size_t e = s.find_first_of("eE");
        const bool tiny = wide_read.ec == std::errc()
                              ? std::fabs(wide) < 1.0
                              : e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
        const float magnitude = tiny ? 0.0f : std::numeric_limits<float>::infinity();
        return s.front() == '-' ? -magnitude : magnitude;
    }
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

float gain_to_normalized(float gain) {
    const float g = std::clamp(gain, 0.0f, GAIN_MAX);
    return std::pow((g - 0.0f) / GAIN_MAX, GAIN_SKEW);
}

// Inverse of gain_to_normalized: 0.5 is raised to about 5.51, giving roughly 0.022 of GAIN_MAX.
float normalized_to_gain(float normalized) {
    const float n = std::clamp(normalized, 0.0f, 1.0f);
    return GAIN_MAX * std::pow(n, 1.0f / GAIN_SKEW);
}

std::string gain_to_text(float gain) {
    if (!(gain >= MINUS_INFINITY_GAIN)) return "-inf";  // also NaN
    const float db = 20.0f * std::log10(gain);
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, db, std::chars_format::fixed, 1);
    if (ec != std::errc()) return "-inf";
    std::string text(buf, end);
    // A gain of 0.999 is about -0.009 dB, which rounds to "-0.0".
    if (text == "-0.0") text = "0.0";
    return text;
}

std::optional<float> text_to_gain(std::string_view text) {
    std::string_view s = trim(text);
    while (!s.empty() && std::string_view(" dDbBfFsS").find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    // The suffix loop also eats the last letter of "-inf", so what is left to compare is "-in".
    if (equals_ignore_case(s, "-in")) return 0.0f;
    const std::optional<float> db = parse_float(s);
    if (!db || std::isnan(*db)) return std::nullopt;
    // "-6" gives 10 to the power -0.3, about 0.501. From -100 dB down the gain is exactly 0, the
    // same point where gain_to_text starts to show "-inf".
    const float gain = *db > -100.0f ? std::pow(10.0f, *db * 0.05f) : 0.0f;
    return std::clamp(gain, 0.0f, GAIN_MAX);
}

std::optional<size_t> text_to_choice(std::string_view text, std::string_view (*name)(size_t), size_t count) {
    const std::string_view s = trim(text);
    for (size_t i = 0; i < count; ++i)
        if (s == name(i)) return i;
    return std::nullopt;
}

std::string integer_to_text(int64_t n) { return std::to_string(n); }

std::optional<int64_t> text_to_integer(std::string_view text, int64_t min, int64_t max) {
    std::string_view s = trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    int64_t magnitude = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        // Any integer beyond the range clamps to its end; no need to keep counting.
        magnitude = std::min<int64_t>(magnitude * 10 + (c - '0'), int64_t{1} << 40);
    }
    return std::clamp<int64_t>(negative ? -magnitude : magnitude, min, max);
}

std::string style_to_text(size_t index) { return std::string(style_name(index)); }

std::optional<size_t> text_to_style(std::string_view text) { return text_to_choice(text, &style_name, STYLE_COUNT); }

std::string beat_to_text(int32_t beat) { return integer_to_text(beat); }

std::optional<int32_t> text_to_beat(std::string_view text) {
    const auto n = text_to_integer(text, BEAT_MIN, BEAT_MAX);
    if (!n) return std::nullopt;
    return static_cast<int32_t>(*n);
}

}  // namespace korva::plugin
