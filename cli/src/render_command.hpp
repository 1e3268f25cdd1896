#pragma once
// korva-lu render: one loop into a folder of five WAV files.
#include <iosfwd>
#include <string>

#include "pieces.hpp"
#include "render_options.hpp"
#include "staged_folder.hpp"
#include "summary.hpp"

namespace korva::cli {

// Renders, writes mix.wav and the four stems, and prints the summary to out.
// The folder is checked before rendering; throws UsageError or WriteError.
// Several loops go through run_catalogue.
void run_render(const RenderOptions& options, std::ostream& out);

// One loop into its staged folder, committed; throws WriteError.
Summary render_into(StagedFolder& folder, const RenderItem& item, const RenderOptions& options,
                    const PieceRunner& run = {});
// The summary as printed: a line naming the folder, or the JSON object.
std::string summary_text(const Summary& summary, const StagedFolder& folder, bool json);

}  // namespace korva::cli
