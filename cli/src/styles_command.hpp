#pragma once
// korva-lu styles: every style with its index, id, name and tempo range.
#include <iosfwd>

namespace korva::cli {

void run_styles(std::ostream& out);

}  // namespace korva::cli
