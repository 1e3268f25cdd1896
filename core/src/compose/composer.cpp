#include "compose/composer.hpp"

#include <algorithm>

namespace korva {

void record_sound(Composer& ctx, Instrument instrument, uint64_t stem, uint64_t start, uint64_t planned,
                  std::optional<float> note, float gain, float pan) {
    if (planned == 0 || start >= ctx.frames) return;
    const uint64_t length = std::min(planned, ctx.frames - start);
    ctx.notes->push_back({.start = start,
                          .length = length,
                          .note = note,
                          .gain = gain,
                          .pan = pan,
                          .instrument = instrument,
                          .stem = static_cast<uint8_t>(stem)});
}

}  // namespace korva
