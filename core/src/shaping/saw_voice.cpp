#include "saw_voice.hpp"

namespace korva {

void saw_voice(RenderContext& ctx, uint64_t, float, uint64_t, float, float, float, float, float, float) {
    for (int i = 0; i < 5; ++i) ctx.random.next_unit();
}

}  // namespace korva
