#include "summary.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "float_text.hpp"

namespace korva::cli {

std::string summary_line(const Summary& s) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(s.frames) / s.rate);
    return s.display_name + " (" + s.style_id + ") beat " + std::to_string(s.beat) + ": " + float_text(s.tempo) +
           " bpm, " + s.key + ", " + s.chords + ", " + std::to_string(s.bars) + " bars, " + seconds + " s at " +
           std::to_string(s.rate) + " Hz";
}

nlohmann::ordered_json tempo_json(float tempo) {
    // A whole tempo reads as an integer (89, not 89.0); otherwise the float's
    // shortest decimal text, so 97.3 is not printed as 97.30000305175781.
    if (std::floor(tempo) == tempo) return static_cast<int64_t>(tempo);
    return std::strtod(float_text(tempo).c_str(), nullptr);
}

std::string summary_json(const Summary& s, const std::string& folder) {
    nlohmann::ordered_json j;
    j["sound"] = s.style_id;
    j["beat"] = s.beat;
    j["tempo"] = tempo_json(s.tempo);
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
