#pragma once
// korva-lu render: one loop into a folder of five WAV files.
#include <iosfwd>
#include <string>
#include <vector>

#include "korva/pieces.hpp"
#include "render_options.hpp"
#include "staged_folder.hpp"
#include "summary.hpp"

namespace korva::cli {

// Renders, writes mix.wav and the four stems (and beat.mid), and prints the
// summary to out. The folder is checked before rendering; throws UsageError,
// WriteError or Stopped. Several loops go through run_catalogue.
void run_render(const RenderOptions& options, std::ostream& out);

// Every file a loop's folder may hold from a render (with --flat, every file
// of that loop's name): a new render replaces them all, or removes those it
// does not write (beat.mid without --midi, another format's, a stem left out).
std::vector<std::string> loop_file_names(const RenderOptions& options, const RenderItem& item);
// The files a render of the loop writes with these options, in the order written.
std::vector<std::string> loop_written_names(const RenderOptions& options, const RenderItem& item);

// One loop written into its staged folder, not yet committed; throws
// WriteError or Stopped.
Summary stage_loop(StagedFolder& folder, const RenderItem& item, const RenderOptions& options,
                   const PieceRunner& run);

// "N of M loops written", for the line that ends a stopped or failed run.
std::string loops_written(size_t written, size_t total);

}  // namespace korva::cli
