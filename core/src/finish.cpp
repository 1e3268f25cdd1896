#include "finish.hpp"

namespace korva {

void finish_stems(RenderContext&, const LoopPlan&) {}

}  // namespace korva
