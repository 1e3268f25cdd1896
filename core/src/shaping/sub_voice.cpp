#include "sub_voice.hpp"

namespace korva {

void sub_voice(RenderContext&, float, uint64_t, float, float, float) {}

}  // namespace korva
