#include "compose/bar_parts.hpp"

#include "compose/drums.hpp"
#include "compose/music.hpp"
#include "compose/voice.hpp"

namespace korva {

void compose_bar(Composer& ctx, const LoopPlan& plan, const Bar& bar) {
    if (bar.drums()) drum_bar(ctx, plan, bar);
    bass_and_music_bar(ctx, plan, bar);
    voice_part_bar(ctx, plan, bar);
}

}  // namespace korva
