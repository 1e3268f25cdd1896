#pragma once
// The bar's chord on the recorded choir: two detuned layers per note, struck
// at the bar's start and middle, strummed upwards.
#include "korva/harmony.hpp"
#include "render/render_context.hpp"

namespace korva {

void ooh_chord(const Voicing& notes, uint64_t bar, RenderContext& ctx, float level, float shift, float send);

}  // namespace korva
