#pragma once
// korva-lu render over a list of beats and sounds: the loops rendered side by
// side on several threads, each into its own folder, with a progress display.
#include <iosfwd>

#include "render_options.hpp"

namespace korva::cli {

// Makes and checks every item's folder before the first render (a folder that
// cannot be written refuses the whole list, and nothing is left behind), then
// renders on options.jobs threads (0: one per core). Prints each summary to
// out in list order as soon as it and all before it are done; progress goes
// to stderr, as a bar on a terminal and as plain lines otherwise. Each loop
// is the same, bit for bit, as rendered on its own. Throws UsageError or
// WriteError; after a write error no further item is started.
void run_catalogue(const RenderOptions& options, std::ostream& out);

}  // namespace korva::cli
