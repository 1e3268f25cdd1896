#pragma once
// For tests that queue sounds and look at the samples: the stems and the send
// bus a composer's queued sounds make, rendered at once.
#include "compose/composer.hpp"
#include "render/render.hpp"

namespace korva {

inline Rendered rendered(const Composer& ctx) { return render(ctx.queue, *ctx.bank, ctx.frames); }

}  // namespace korva
