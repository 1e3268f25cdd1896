#pragma once
// The one line that reports a run that failed, whatever it threw.
#include <exception>
#include <string>

namespace korva::cli {

// "out of memory" for std::bad_alloc, the message of any other exception.
std::string failure_reason(const std::exception_ptr& error);

}  // namespace korva::cli
