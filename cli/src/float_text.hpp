#pragma once
// A float as text for people and for JSON.
#include <charconv>
#include <string>

namespace korva::cli {

// The shortest text that reads back as the same float: 89, 120.5, 97.3.
inline std::string float_text(float value) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

}  // namespace korva::cli
