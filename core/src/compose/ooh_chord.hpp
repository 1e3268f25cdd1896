#pragma once
// The bar's chord on the recorded choir: two detuned layers per note, struck
// at the bar's start and middle, strummed upwards.
#include "compose/composer.hpp"
#include "korva/harmony.hpp"

namespace korva {

void ooh_chord(const Voicing& notes, uint64_t bar, Composer& ctx, float level, float shift, float send);

}  // namespace korva
