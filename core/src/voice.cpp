#include "voice.hpp"

namespace korva {

void voice_part_bar(RenderContext&, const LoopPlan&, const Bar&) {}

}  // namespace korva
