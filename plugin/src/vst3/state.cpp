/*
 * Turns the stored parameter values into compact JSON text and back. Writing assembles the text by
 * hand in a fixed key order, while reading parses it with nlohmann::json and lays the usable
 * members over a copy of the current values. The read helpers share one contract: they touch their
 * output argument only after finding an acceptable value, so one bad member does not disturb the
 * others.
 */
#include "state.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "product.hpp"
#include "styles.hpp"

namespace korva::vst3 {

namespace {

void read_gain(const nlohmann::json& params, const char* key, float& gain) {
    const auto it = params.find(key);
    if (it == params.end() || !it->is_number()) return;
    const double d = it->get<double>();
    if (std::isnan(d)) return;
    // Clamped as a double first: a float cannot hold every JSON number.
    gain = std::clamp(static_cast<float>(std::clamp(d, 0.0, double(GAIN_MAX))), 0.0f, GAIN_MAX);
}

void read_beat(const nlohmann::json& params, uint32_t& beat) {
    const auto it = params.find("beat");
    if (it == params.end()) return;
    // Must be tested before is_number_integer, which is also true for unsigned values. Clamping
    // happens at 64 bits, before the narrowing cast: 4294967297 becomes BEAT_MAX, where a bare
    // cast would wrap it to 1.
    if (it->is_number_unsigned()) {
        beat = static_cast<uint32_t>(std::clamp<uint64_t>(it->get<uint64_t>(), BEAT_MIN, BEAT_MAX));
    } else if (it->is_number_integer()) {
        beat = static_cast<uint32_t>(std::clamp<int64_t>(it->get<int64_t>(), BEAT_MIN, BEAT_MAX));
    } else if (it->is_number_float()) {
        // A whole number written with a fraction or exponent (12.0, 1e3) is
        // still a beat number; 7.5 is not.
        const double d = it->get<double>();
        if (std::isfinite(d) && d == std::floor(d)) {
            beat = static_cast<uint32_t>(std::clamp(d, double(BEAT_MIN), double(BEAT_MAX)));
        } else if (std::isinf(d)) {
            beat = d > 0 ? BEAT_MAX : BEAT_MIN;
        }
    }
}

void read_sound(const nlohmann::json& params, uint32_t& sound) {
    const auto it = params.find("sound");
    if (it == params.end() || !it->is_string()) return;
    const auto& id = it->get_ref<const std::string&>();
    // The text holds the style's id and memory holds its index, so the saved sound survives a
    // reordering of STYLES. An id that matches no entry leaves `sound` as it was.
    for (size_t i = 0; i < STYLES.size(); ++i) {
        if (id == STYLES[i].text_id) {
            sound = static_cast<uint32_t>(i);
            return;
        }
    }
}

}  // namespace

std::string float_text(float value) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string text(buf, ec == std::errc{} ? end : buf);
    // to_chars writes 1.0f as "1", which becomes "1.0" here. Text that already has a point or an
    // exponent is left alone, and the letters n and i keep "nan" and "inf" from gaining a suffix.
    if (text.find_first_of(".eEni") == std::string::npos) text += ".0";
    return text;
}

std::optional<std::string> write_state(const StateValues& v) {
    // JSON has no spelling for NaN or infinity, so one such gain refuses the whole state before
    // any text is built.
    for (float g : {v.drums, v.bass, v.music, v.voice})
        if (!std::isfinite(g)) return std::nullopt;
    // Keeps the lookup in STYLES within bounds; an index past the end is saved as the last style.
    const uint32_t sound = std::min<uint32_t>(v.sound, static_cast<uint32_t>(STYLES.size() - 1));
    std::string text;
    text.reserve(160);
    text += R"({"version":")";
    text += korva::VERSION;
    text += R"(","params":{"bass":)";
    text += float_text(v.bass);
    text += R"(,"beat":)";
    text += std::to_string(v.beat);
    text += R"(,"drums":)";
    text += float_text(v.drums);
    text += R"(,"music":)";
    text += float_text(v.music);
    text += R"(,"sound":")";
    text += STYLES[sound].text_id;
    text += R"(","voice":)";
    text += float_text(v.voice);
    text += R"(},"fields":{}})";
    return text;
}

std::optional<StateValues> read_state(std::string_view text, const StateValues& current) {
    // The final false turns off exceptions: malformed text yields a discarded value, which the
    // next line rejects.
    const nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto params = doc.find("params");
    if (params == doc.end() || !params->is_object()) return std::nullopt;

    // Works on a copy, so the caller's values stay unchanged whatever the text contains.
    StateValues v = current;
    read_sound(*params, v.sound);
    read_beat(*params, v.beat);
    read_gain(*params, "drums", v.drums);
    read_gain(*params, "bass", v.bass);
    read_gain(*params, "music", v.music);
    read_gain(*params, "voice", v.voice);
    return v;
}

}  // namespace korva::vst3
