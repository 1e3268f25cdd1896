#include "failure.hpp"

#include <new>
#include <stdexcept>

namespace korva::cli {

std::string failure_reason(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown error";
    }
}

}  // namespace korva::cli
