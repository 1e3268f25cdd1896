#include "render_options.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <map>

#include "catalogue.hpp"
#include "korva/generator.hpp"
#include "korva/product.hpp"
#include "korva/styles.hpp"
#include "name_pattern.hpp"
#include "shown_text.hpp"
#include "usage_error.hpp"

namespace korva::cli {

namespace {

float check_tempo(const std::string& text) {
    // Read straight into a float, the type the generator takes; values that
    // overflow or underflow a float are refused rather than turned into inf or 0.
    float value = 0.0f;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(value) ||
        !(value > 0.0f))
        throw UsageError("tempo " + quoted_input(text) + " is not a finite number of beats per minute above 0");
    return value;
}

}  // namespace

std::optional<MinorKey> parse_key(const std::string& text) {
    std::string t;
    for (char c : text) t += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!t.empty() && blank(t.back())) t.pop_back();
    size_t i = 0;
    while (i < t.size() && blank(t[i])) ++i;
    t.erase(0, i);
    if (t == "auto") return std::nullopt;

    const auto refused = [&] {
        return UsageError("key " + quoted_input(text) +
                          " is not a minor key: give a key such as \"A minor\", \"Am\" or \"F#\", or auto");
    };
    // Pitch classes of the letters c d e f g a b.
    static constexpr int LETTERS[] = {9, 11, 0, 2, 4, 5, 7};
    if (t.empty() || t[0] < 'a' || t[0] > 'g') throw refused();
    int tonic = LETTERS[t[0] - 'a'];
    size_t at = 1;
    if (at < t.size() && (t[at] == '#' || t[at] == 'b')) tonic += t[at++] == '#' ? 1 : -1;
    while (at < t.size() && blank(t[at])) ++at;
    const std::string suffix = t.substr(at);
    if (suffix != "" && suffix != "m" && suffix != "min" && suffix != "minor") throw refused();
    return MinorKey{static_cast<uint8_t>((tonic + 12) % 12)};
}

uint8_t parse_stems(const std::string& text) {
    static constexpr const char* NAMES[] = {"mix", "drums", "bass", "music", "voice"};
    uint8_t files = 0;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(',', start);
        const std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto at = std::find(std::begin(NAMES), std::end(NAMES), item);
        if (at == std::end(NAMES))
            throw UsageError("stem " + quoted_input(item) + " in --stems is not one of mix, drums, bass, music, voice");
        const auto bit = static_cast<uint8_t>(1u << (at - std::begin(NAMES)));
        if (files & bit) throw UsageError("stem " + quoted_input(item) + " is listed twice in --stems");
        files |= bit;
        if (end == std::string::npos) return files;
        start = end + 1;
    }
}

namespace {

// Each loop of a list named by the pattern, every name checked and no two
// the same, before anything is written.
std::vector<RenderItem> named_items(const RenderOptions& options, const std::vector<size_t>& styles,
                                    const std::vector<uint32_t>& beats, const std::string& pattern_text) {
    const NamePattern pattern(pattern_text);
    std::vector<RenderItem> items;
    std::map<std::string, size_t> seen;
    for (size_t style : styles)
        for (uint32_t beat : beats) {
            const LoopHead head = loop_head(style, beat, options.tempo, options.key);
            const std::string key = key_text(head.transpose);
            const NameFields fields{std::string(STYLES[style].text_id), std::string(STYLES[style].display_name),
                                    beat, head.tempo, key, short_key(key)};
            std::string name = pattern.name(fields);
            if (!options.flat && (name == "index.json" || name == "index.csv"))
                throw UsageError("name pattern " + quoted_input(pattern_text) + " names a loop " + quoted_input(name) +
                                 ", the list's index");
            const auto [at, fresh] = seen.emplace(name, items.size());
            if (!fresh) {
                const RenderItem& first = items[at->second];
                throw UsageError("name pattern " + quoted_input(pattern_text) + " names both " +
                                 std::string(STYLES[first.style].text_id) + " beat " + std::to_string(first.beat) +
                                 " and " + std::string(STYLES[style].text_id) + " beat " + std::to_string(beat) + " " +
                                 quoted_input(name));
            }
            items.push_back({style, beat, options.flat ? options.out : options.out / name, std::move(name)});
        }
    return items;
}

}  // namespace

RenderOptions check_render_args(const RenderArgs& args) {
    RenderOptions options;
    const std::vector<size_t> styles = parse_styles(args.style);
    const std::vector<uint32_t> beats = parse_beats(args.beat);
    options.style = styles.front();
    options.beat = beats.front();

    if (args.tempo) options.tempo = check_tempo(*args.tempo);
    if (args.key) options.key = parse_key(*args.key);

    const auto rate = whole_number_in(args.rate, SAMPLE_RATE_MIN, SAMPLE_RATE_MAX);
    if (!rate)
        throw UsageError("rate " + quoted_input(args.rate) + " is not a whole number of Hz from " +
                         std::to_string(SAMPLE_RATE_MIN) + " to " + std::to_string(SAMPLE_RATE_MAX));
    options.rate = *rate;

    if (args.format) options.format = parse_format(*args.format);
    if (args.stems) options.files = parse_stems(*args.stems);
    options.flat = args.flat;
    if (args.dither) options.dither = parse_dither(*args.dither);

    if (args.out && args.out->empty()) throw UsageError("output folder name is empty");
    if (args.jobs) options.jobs = parse_jobs(*args.jobs);
    if (styles.size() * beats.size() == 1 && !args.name && !args.flat) {
        options.out = args.out ? std::filesystem::path(*args.out) : default_out_dir(options.style, options.beat);
        options.items.push_back({options.style, options.beat, options.out, {}});
    } else {
        options.list = true;
        options.out = args.out ? std::filesystem::path(*args.out) : std::filesystem::path(".");
        options.items = named_items(options, styles, beats, args.name.value_or(DEFAULT_NAME_PATTERN));
    }
    if (args.resume && !options.list)
        throw UsageError("--resume carries on a list: give several loops, or --name or --flat");
    options.resume = args.resume;
    options.raw = args.raw;
    options.finish = !args.no_finish;
    options.json = args.json;
    options.midi = args.midi;
    return options;
}

std::filesystem::path default_out_dir(size_t style, uint32_t beat) {
    // The table lookup is unchecked: style must be below STYLE_COUNT.
    return std::filesystem::path(std::string(STYLES[style].text_id) + "-" + std::to_string(beat));
}

}  // namespace korva::cli
