#include "param_table.hpp"

#include <algorithm>

namespace korva::plugin {

std::string_view style_name(size_t index) { return STYLES[std::min(index, STYLE_COUNT - 1)].display_name; }

std::string_view style_id(size_t index) { return STYLES[std::min(index, STYLE_COUNT - 1)].text_id; }

}  // namespace korva::plugin
