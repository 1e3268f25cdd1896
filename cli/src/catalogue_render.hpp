#pragma once
// korva-lu render over a list of beats and styles: the loops rendered side by
// side on several threads, each into its own folder, with a progress display.
#include <iosfwd>

#include "render_options.hpp"

namespace korva::cli {

// Checks every item's folder before the first render (one that cannot be
// made or replaced refuses the whole list, and nothing is written), then
// renders on options.jobs threads (0: as many as the cores and the memory
// allow; more than the memory holds are lowered, with a line saying so).
// Each loop is staged beside its folder and committed in list order, and its
// summary printed to out as it commits, so that out always lists exactly the
// folders on disk; a folder is made only when its loop commits. Progress goes
// to stderr, as a bar on a terminal and as plain lines otherwise. Each loop
// is the same, bit for bit, as rendered on its own. Throws UsageError, or
// WriteError or Stopped saying how many loops were written; after a failure
// or a stop no further loop is started or committed.
void run_catalogue(const RenderOptions& options, std::ostream& out);

}  // namespace korva::cli
