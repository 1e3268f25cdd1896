#include "music.hpp"

namespace korva {

void bass_and_music_bar(RenderContext&, const LoopPlan&, const Bar&) {}

}  // namespace korva
