#include "ooh_chord.hpp"

namespace korva {

void ooh_chord(const Voicing&, uint64_t, RenderContext&, float, float, float) {}

}  // namespace korva
