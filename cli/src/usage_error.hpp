#pragma once
// The two ways a command can fail: bad input (exit status 2, refused before
// anything is written) and a failure while writing (exit status 1).
#include <stdexcept>

namespace korva::cli {

inline constexpr int EXIT_BAD_INPUT = 2;
inline constexpr int EXIT_WRITE_FAILED = 1;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace korva::cli
