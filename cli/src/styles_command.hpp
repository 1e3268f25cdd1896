#pragma once
// korva-lu styles: the seven styles with their index, id, name and tempo range.
#include <iosfwd>

namespace korva::cli {

void run_styles(std::ostream& out);

}  // namespace korva::cli
