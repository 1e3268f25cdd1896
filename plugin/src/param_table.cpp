#include "param_table.hpp"

#include <algorithm>
#include <string>

namespace korva::plugin {

std::string_view style_name(size_t index) { return STYLES[std::min(index, STYLE_COUNT - 1)].display_name; }

std::string_view style_id(size_t index) { return STYLES[std::min(index, STYLE_COUNT - 1)].text_id; }

std::string_view key_choice_name(size_t index) {
    static const std::array<std::string, KEY_CHOICES> names = [] {
        std::array<std::string, KEY_CHOICES> n;
        n[0] = "Auto";
        for (uint8_t k = 0; k < KEY_COUNT; ++k) n[1 + k] = key_name(MinorKey{k});
        return n;
    }();
    return names[std::min(index, KEY_CHOICES - 1)];
}

}  // namespace korva::plugin
