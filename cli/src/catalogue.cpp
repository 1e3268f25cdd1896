/*
 * Turns option text into beat numbers, style indexes and a job count, or throws a UsageError that
 * names the bad value. Beats and jobs go through whole_number_in, which returns nullopt rather
 * than throwing so that each caller can word its own message. A beat list is split at commas, each
 * item is read as a beat or a range, and repeats are looked for once the whole list is known.
 */
#include "catalogue.hpp"

#include <algorithm>
#include <charconv>

#include "product.hpp"
#include "styles.hpp"
#include "usage_error.hpp"

namespace korva::cli {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

uint32_t one_beat(const std::string& text, const std::string& whole) {
    const auto beat = whole_number_in(text, BEAT_MIN, BEAT_MAX);
    if (!beat) {
        std::string message = "beat " + quoted(text) + " is not a whole number from " + std::to_string(BEAT_MIN) +
                              " to " + std::to_string(BEAT_MAX);
        // The whole list is added only when it says more than the item: "7x" alone is quoted once,
        // but "3,7x" is shown too.
        if (text != whole) message += " (in the beat list " + quoted(whole) + ")";
        throw UsageError(message);
    }
    return *beat;
}

// Empty parts are kept: "3,,5" gives "3", "" and "5", and an empty text gives one empty part.
// parse_beats relies on this to refuse empty items.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

std::optional<uint32_t> whole_number_in(const std::string& text, uint32_t lo, uint32_t hi) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // The value stays in 64 bits until the range check, so 4294967297 is refused rather than
    // narrowed to 1.
    uint64_t value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too long even for 64 bits comes back as an error code and is refused here.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    if (value < lo || value > hi) return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::vector<uint32_t> parse_beats(const std::string& text) {
    std::vector<uint32_t> beats;
    for (const std::string& item : split(text, ',')) {
        // Only the first dash splits, so "1-5-9" becomes "1" and "5-9", and one_beat refuses the
        // second part. "5-" fails the same way on its empty end.
        const size_t dash = item.find('-');
        // A leading dash is a minus sign, not a range: "-1" is a bad beat.
        if (dash == std::string::npos || dash == 0) {
            beats.push_back(one_beat(item, text));
            continue;
        }
        const uint32_t first = one_beat(item.substr(0, dash), text);
        const uint32_t last = one_beat(item.substr(dash + 1), text);
        if (last < first) throw UsageError("beat range " + quoted(item) + " runs backwards");
        for (uint32_t b = first; b <= last; ++b) beats.push_back(b);
    }
    // Sorting a copy puts repeats side by side, as with the 5 in "5,1-10", while beats keeps the
    // order written.
    std::vector<uint32_t> sorted = beats;
    std::sort(sorted.begin(), sorted.end());
    const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
    if (twice != sorted.end()) throw UsageError("beat " + std::to_string(*twice) + " is listed twice");
    return beats;
}

std::vector<size_t> parse_sounds(const std::string& text) {
    if (text == "all") {
        std::vector<size_t> all(STYLE_COUNT);
        for (size_t s = 0; s < STYLE_COUNT; ++s) all[s] = s;
        return all;
    }
    // The braces make a list of one element, the index itself, not a list of that length.
    if (const auto style = find_style(text)) return {*style};
    std::string ids;
    for (const auto& row : STYLES) ids += (ids.empty() ? "" : ", ") + std::string(row.text_id);
    throw UsageError("unknown sound " + quoted(text) + ": use a style id (" + ids +
                     "), its display name, its index 0-" + std::to_string(STYLE_COUNT - 1) + " or all");
}

uint32_t parse_jobs(const std::string& text) {
    const auto jobs = whole_number_in(text, 1, MAX_JOBS);
    if (!jobs)
        throw UsageError("jobs " + quoted(text) + " is not a whole number from 1 to " + std::to_string(MAX_JOBS));
    return *jobs;
}

}  // namespace korva::cli
