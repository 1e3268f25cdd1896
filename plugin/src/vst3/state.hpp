#pragma once
// The saved state: the compact JSON text a host stores in its project.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korva::vst3 {

// The plain values of the six parameters, as stored.
struct StateValues {
    uint32_t sound = 0;  // style index 0..6
    uint32_t beat = 1;   // 1..9999
    float drums = 1.0f;  // linear gains 0..GAIN_MAX
    float bass = 1.0f;
    float music = 1.0f;
    float voice = 1.0f;
    bool operator==(const StateValues&) const = default;
};

// {"version":"0.1.0","params":{...},"fields":{}}; none when a gain cannot be
// written as a JSON number (not finite).
std::optional<std::string> write_state(const StateValues& values);

// Reads a saved text on top of `current`: members that are missing, of the
// wrong kind, or name no style keep their current value; numbers are clamped
// into range; unknown members are ignored. None when the text is not a JSON
// object with a "params" object.
std::optional<StateValues> read_state(std::string_view text, const StateValues& current);

// Shortest text that reads back as the same float, with ".0" on whole numbers.
std::string float_text(float value);

}  // namespace korva::vst3
