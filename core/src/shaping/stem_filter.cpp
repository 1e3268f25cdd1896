#include "stem_filter.hpp"

namespace korva {

void stem_filter(float*, uint64_t, float, float, float) {}

}  // namespace korva
