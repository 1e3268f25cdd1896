#pragma once
// UTF-8 texts of the plug-in to and from the UTF-16 strings of VST3.
#include <cstddef>
#include <string>
#include <string_view>

#include "pluginterfaces/base/ftypes.h"

namespace korva::vst3 {

// Writes `text` into `out` (room for `capacity` units), always terminated;
// a text too long is cut at a character boundary.
void to_utf16(std::string_view text, Steinberg::char16* out, size_t capacity);

// Reads a terminated UTF-16 string of at most `max_units` units.
std::string to_utf8(const Steinberg::char16* text, size_t max_units);

}  // namespace korva::vst3
