#pragma once
// Five detuned band-limited saws through a falling two-pole low-pass. Draws
// five start phases from the generator's stream on every call.
#include "../render_context.hpp"

namespace korva {

void saw_voice(RenderContext& ctx, uint64_t stem, float note, uint64_t start, float seconds, float level,
               float cutoff, float sweep, float width, float send);

}  // namespace korva
