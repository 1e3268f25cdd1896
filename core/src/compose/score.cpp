#include "compose/score.hpp"

#include <algorithm>
#include <utility>

#include "compose/bar_parts.hpp"
#include "compose/loop_plan.hpp"

namespace korva {

Score compose(const Bank& bank, uint64_t style, uint32_t beat, std::optional<float> tempo, float sample_rate,
              std::optional<MinorKey> key, Notes notes, const PieceRunner& run) {
    LoopSetup setup = setup_loop(bank, style, beat, tempo, sample_rate, key);
    Composer& ctx = setup.ctx;
    const LoopPlan& plan = setup.plan;
    Score score;
    if (notes == Notes::yes) ctx.notes = &score.notes;

    Voicing previous = {64.0f, 67.0f, 71.0f};
    for (uint64_t b = 0; b < BARS; ++b) {
        Bar bar = bar_facts(ctx, plan, b, previous);
        score.outline[b] = {bar.start, bar.section, chord_label(bar.chord_row, plan.transpose)};
        compose_bar(ctx, plan, bar);
        previous = std::move(bar.voicing);
        if (run.stopped()) return {};
    }

    score.sounds = std::move(ctx.queue);
    score.kick_frames = std::move(ctx.kick_frames);
    std::stable_sort(score.notes.begin(), score.notes.end(),
                     [](const Note& a, const Note& b) { return a.start < b.start; });
    score.style = plan.style;
    score.frames = ctx.frames;
    score.sample_rate = sample_rate;
    score.tempo = plan.tempo;
    score.own_tempo = !tempo.has_value();
    score.transpose = plan.transpose;
    score.progression = plan.progression;
    score.delay = plan.delay;
    return score;
}

}  // namespace korva
