#include "styles_command.hpp"

#include <cstdio>
#include <ostream>
#include <string>

#include "korva/harmony.hpp"
#include "korva/styles.hpp"

namespace korva::cli {

void run_styles(std::ostream& out) {
    out << "index  id          name         tempo       keys\n";
    for (size_t i = 0; i < STYLE_COUNT; ++i) {
        const StyleRow& row = STYLES[i];
        char tempo[32];
        std::snprintf(tempo, sizeof tempo, "%g-%g bpm", static_cast<double>(row.tempo_min),
                      static_cast<double>(row.tempo_max));
        // The keys its beats come in on their own: "Ab-B minor", a semitone apart.
        const std::string keys = std::string(NOTE_NAMES[key_tonic(row.transpose_min)]) + "-" +
                                 key_text(row.transpose_max);
        char line[128];
        std::snprintf(line, sizeof line, "%5zu  %-10.*s  %-11.*s  %-10s  %s\n", i, static_cast<int>(row.text_id.size()),
                      row.text_id.data(), static_cast<int>(row.display_name.size()), row.display_name.data(), tempo,
                      keys.c_str());
        out << line;
    }
}

}  // namespace korva::cli
