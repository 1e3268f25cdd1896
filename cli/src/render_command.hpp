#pragma once
// korva-lu render: one loop into a folder of five WAV files.
#include <iosfwd>

#include "render_options.hpp"

namespace korva::cli {

// Renders, writes mix.wav and the four stems, and prints the summary to out.
// The folder is checked before rendering; throws UsageError or WriteError.
void run_render(const RenderOptions& options, std::ostream& out);

}  // namespace korva::cli
