#include "catalogue.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "korva/product.hpp"
#include "korva/styles.hpp"
#include "shown_text.hpp"
#include "usage_error.hpp"

namespace korva::cli {

namespace {

uint32_t one_beat(const std::string& text, const std::string& where) {
    const auto beat = whole_number_in(text, BEAT_MIN, BEAT_MAX);
    if (!beat)
        throw UsageError("beat " + quoted_input(text) + " is not a whole number from " + std::to_string(BEAT_MIN) + " to " +
                         std::to_string(BEAT_MAX) + where);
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
    // A bad item is named alone with its place in the list, never the whole
    // list, which may run to thousands of items.
    const std::vector<std::string> items = split(text, ',');
    const auto place = [&](size_t k) {
        return "item " + std::to_string(k + 1) + " of " + std::to_string(items.size()) + " in the beat list";
    };
    const auto where = [&](size_t k, const std::string& range) {
        std::vector<std::string> parts;
        if (!range.empty()) parts.push_back("in the range " + quoted_input(range));
        if (items.size() > 1) parts.push_back(place(k));
        if (parts.empty()) return std::string();
        return " (" + parts[0] + (parts.size() > 1 ? ", " + parts[1] : "") + ")";
    };
    std::vector<uint32_t> beats;
    std::vector<std::pair<uint32_t, size_t>> from;  // each beat and the item it came from
    for (size_t k = 0; k < items.size(); ++k) {
        const std::string& item = items[k];
        const size_t dash = item.find('-');
        // A leading dash is a minus sign, not a range: "-1" is a bad beat.
        if (dash == std::string::npos || dash == 0) {
            beats.push_back(one_beat(item, where(k, "")));
            from.emplace_back(beats.back(), k);
            continue;
        }
        const uint32_t first = one_beat(item.substr(0, dash), where(k, item));
        const uint32_t last = one_beat(item.substr(dash + 1), where(k, item));
        if (last < first) throw UsageError("beat range " + quoted_input(item) + " runs backwards" + where(k, ""));
        for (uint32_t b = first; b <= last; ++b) {
            beats.push_back(b);
            from.emplace_back(b, k);
        }
    }
    std::sort(from.begin(), from.end());
    const auto twice = std::adjacent_find(from.begin(), from.end(),
                                          [](const auto& a, const auto& b) { return a.first == b.first; });
    if (twice != from.end()) {
        std::string message = "beat " + std::to_string(twice->first) + " is listed twice";
        const size_t a = twice->second, b = std::next(twice)->second;
        if (a == b)
            message += where(a, "");
        else
            message += " (items " + std::to_string(a + 1) + " and " + std::to_string(b + 1) + " of " +
                       std::to_string(items.size()) + " in the beat list)";
        throw UsageError(message);
    }
    return beats;
}

std::vector<size_t> parse_styles(const std::string& text) {
    if (text == "all") {
        std::vector<size_t> all(STYLE_COUNT);
        for (size_t s = 0; s < STYLE_COUNT; ++s) all[s] = s;
        return all;
    }
    if (const auto style = find_style(text)) return {*style};
    std::string ids;
    for (const auto& row : STYLES) ids += (ids.empty() ? "" : ", ") + std::string(row.text_id);
    throw UsageError("unknown sound " + quoted_input(text) + ": use a style id (" + ids +
                     "), its display name, its index 0-" + std::to_string(STYLE_COUNT - 1) + " or all");
}

uint32_t parse_jobs(const std::string& text) {
    const auto jobs = whole_number_in(text, 1, MAX_JOBS);
    if (!jobs)
        throw UsageError("jobs " + quoted_input(text) + " is not a whole number from 1 to " + std::to_string(MAX_JOBS));
    return *jobs;
}

}  // namespace korva::cli
