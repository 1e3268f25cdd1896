#include "summary.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace korva::cli {

namespace {

// The shortest text that reads back as the same float: 89, 120.5, 97.3.
std::string float_text(float value) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

}  // namespace

std::string summary_line(const Summary& s) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(s.frames) / s.rate);
    return s.display_name + " (" + s.sound + ") beat " + std::to_string(s.beat) + ": " + float_text(s.tempo) +
           " bpm, " + s.key + ", " + s.chords + ", " + std::to_string(s.bars) + " bars, " + seconds + " s at " +
           std::to_string(s.rate) + " Hz";
}

std::string summary_json(const Summary& s, const std::string& folder) {
    nlohmann::ordered_json j;
    j["sound"] = s.sound;
    j["beat"] = s.beat;
    // A whole tempo reads as an integer (89, not 89.0); otherwise the float's
    // shortest decimal text, so 97.3 is not printed as 97.30000305175781.
    if (std::floor(s.tempo) == s.tempo)
        j["tempo"] = static_cast<int64_t>(s.tempo);
    else
        j["tempo"] = std::strtod(float_text(s.tempo).c_str(), nullptr);
    j["key"] = s.key;
    j["chords"] = s.chords;
    j["frames"] = s.frames;
    j["bars"] = s.bars;
    j["rate"] = s.rate;
    if (!folder.empty()) j["folder"] = folder;
    // A folder name that is not UTF-8 has its odd bytes replaced rather than failing the run.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace korva::cli
