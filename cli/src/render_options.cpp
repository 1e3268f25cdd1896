#include "render_options.hpp"

#include <charconv>
#include <cmath>

#include "product.hpp"
#include "styles.hpp"
#include "usage_error.hpp"

namespace korva::cli {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A plain decimal integer (digits only, no sign or spaces) within [lo, hi].
std::optional<uint32_t> whole_number_in(const std::string& text, uint32_t lo, uint32_t hi) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    uint64_t value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    if (value < lo || value > hi) return std::nullopt;
    return static_cast<uint32_t>(value);
}

size_t check_sound(const std::string& text) {
    if (const auto style = find_style(text)) return *style;
    std::string ids;
    for (const auto& row : STYLES) ids += (ids.empty() ? "" : ", ") + std::string(row.text_id);
    throw UsageError("unknown sound " + quoted(text) + ": use a style id (" + ids +
                     "), its display name or its index 0-" + std::to_string(STYLE_COUNT - 1));
}

float check_tempo(const std::string& text) {
    // Read straight into a float, the type the generator takes; values that
    // overflow or underflow a float are refused rather than turned into inf or 0.
    float value = 0.0f;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(value) ||
        !(value > 0.0f))
        throw UsageError("tempo " + quoted(text) + " is not a finite number of beats per minute above 0");
    return value;
}

}  // namespace

RenderOptions check_render_args(const RenderArgs& args) {
    RenderOptions options;
    options.style = check_sound(args.sound);

    const auto beat = whole_number_in(args.beat, BEAT_MIN, BEAT_MAX);
    if (!beat)
        throw UsageError("beat " + quoted(args.beat) + " is not a whole number from " + std::to_string(BEAT_MIN) +
                         " to " + std::to_string(BEAT_MAX));
    options.beat = *beat;

    if (args.tempo) options.tempo = check_tempo(*args.tempo);

    const auto rate = whole_number_in(args.rate, SAMPLE_RATE_MIN, SAMPLE_RATE_MAX);
    if (!rate)
        throw UsageError("rate " + quoted(args.rate) + " is not a whole number of Hz from " +
                         std::to_string(SAMPLE_RATE_MIN) + " to " + std::to_string(SAMPLE_RATE_MAX));
    options.rate = *rate;

    if (args.out && args.out->empty()) throw UsageError("output folder name is empty");
    options.out = args.out ? std::filesystem::path(*args.out) : default_out_dir(options.style, options.beat);
    options.raw = args.raw;
    options.finish = !args.no_finish;
    options.json = args.json;
    options.midi = args.midi;
    return options;
}

std::filesystem::path default_out_dir(size_t style, uint32_t beat) {
    return std::filesystem::path(std::string(STYLES[style].text_id) + "-" + std::to_string(beat));
}

}  // namespace korva::cli
