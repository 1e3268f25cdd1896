/*
 * Prints the style table as fixed-width text: a heading, then one row per entry of STYLES,
 * numbered by its index.
 */
#include "styles_command.hpp"

#include <cstdio>
#include <ostream>

#include "styles.hpp"

namespace korva::cli {

void run_styles(std::ostream& out) {
    out << "index  id          name         tempo\n";
    for (size_t i = 0; i < STYLE_COUNT; ++i) {
        const StyleRow& row = STYLES[i];
        char line[128];
        // The precisions bound both texts by their sizes, so neither needs a terminating null.
        std::snprintf(line, sizeof line, "%5zu  %-10.*s  %-11.*s  %g-%g bpm\n", i, static_cast<int>(row.text_id.size()),
                      row.text_id.data(), static_cast<int>(row.display_name.size()), row.display_name.data(),
                      static_cast<double>(row.tempo_min), static_cast<double>(row.tempo_max));
        out << line;
    }
}

}  // namespace korva::cli
