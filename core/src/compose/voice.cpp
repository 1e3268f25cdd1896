#include "compose/voice.hpp"

#include "compose/grid.hpp"
#include "compose/ooh_chord.hpp"
#include "compose/placing.hpp"
#include "compose/voice_arrangements.hpp"

namespace korva {

namespace {

uint64_t chop_entry(const LoopPlan& plan, ChopPick pick, uint64_t b) {
    switch (pick) {
        case ChopPick::bar: return plan.chop_order[b % 4];
        case ChopPick::next_bar: return plan.chop_order[(b + 1) % 4];
        case ChopPick::half_bar: return plan.chop_order[(b / 2) % 4];
        case ChopPick::first_entry: return plan.chop_order[0];
        case ChopPick::second_entry: return plan.chop_order[1];
    }
    return plan.chop_order[0];
}

}  // namespace

// The voice makes no draws: everything varying comes from the loop's chop
// order, voice draw and key.
void voice_part_bar(Composer& ctx, const LoopPlan& plan, const Bar& bar) {
    const VoiceArrangement& arrangement = voice_arrangement(plan.style->id);
    if (bar.verse() && !bar.odd() && plan.voice_draw < arrangement.sparse_verse_below) return;

    const float transpose = static_cast<float>(plan.transpose);
    const float spb = ctx.seconds_per_beat;
    for (const VoiceCall& voice : arrangement.calls) {
        if (!bar.in(voice.when)) continue;
        if (const auto* chop = std::get_if<ChopCall>(&voice.call)) {
            const float shift = transpose + 12.0f * static_cast<float>(chop->octave);
            const uint64_t start = chop->step ? step_frame(ctx, bar.b, *chop->step) : bar_start(ctx, bar.b);
            place_nth(ctx, VOICE, "chop", chop_entry(plan, chop->pick, bar.b), shift, start,
                      {.seconds = chop->beats * spb,
                       .gain = chop->gain,
                       .pan = chop->pan,
                       .send = chop->send,
                       .cutoff = chop->cutoff_hz});
        } else {
            const OohCall& ooh = std::get<OohCall>(voice.call);
            ooh_chord(bar.voicing, bar.b, ctx, ooh.level, ooh.shift, ooh.send);
        }
    }
}

}  // namespace korva
