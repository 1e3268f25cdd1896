#pragma once
// The saved state: the compact JSON text a host stores in its project,
// written and read by the parameter table. A host layer only moves its bytes.
#include <optional>
#include <string>
#include <string_view>

#include "param_table.hpp"

namespace korva::plugin {

// {"version":"0.1.0","params":{...},"fields":{}}, "params" holding every
// row's state key in byte order (a row saved unless default only when it is
// not): a choice as its saved id, an integer as a JSON integer, a gain as the
// shortest float text. None when a gain cannot be written as a JSON number
// (not finite).
std::optional<std::string> write_state(const ParamValues& values);

// Reads a saved text on top of `current`: members that are missing, of the
// wrong kind, or name no choice keep their current value (the default, for a
// row saved unless default); numbers are clamped into range; unknown members
// are ignored. None when the text is not a JSON
// object with a "params" object.
std::optional<ParamValues> read_state(std::string_view text, const ParamValues& current);

// Shortest text that reads back as the same float, with ".0" on whole numbers.
std::string float_text(float value);

}  // namespace korva::plugin
