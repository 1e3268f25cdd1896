#include "drums.hpp"

namespace korva {

void drum_bar(RenderContext&, const LoopPlan&, const Bar&) {}

}  // namespace korva
