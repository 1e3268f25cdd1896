#include "korva/generator.hpp"

#include <algorithm>
#include <cmath>

#include "compose/bar_parts.hpp"
#include "finish/finish.hpp"
#include "korva/subnormal.hpp"
#include "render/sound_queue.hpp"

namespace korva {

RenderedLoop make(const Bank& bank, uint64_t style, uint32_t beat, std::optional<float> tempo, float sample_rate,
                  std::optional<MinorKey> key, Finish finish, Notes notes, const PieceRunner& run, Stems* room) {
    // One thread finishing goes through the loop once, filling it in order
    // of time: the zeros can wait for it.
    const Zeroing zeroing = finish == Finish::yes && run.width == 1 ? Zeroing::as_filled : Zeroing::at_once;
    LoopSetup setup = setup_loop(bank, style, beat, tempo, sample_rate, key, run, zeroing, room);
    // A stopped render returns at once: what its skipped pieces left is never read.
    if (run.stopped()) return {};
    RenderContext& ctx = setup.ctx;
    const LoopPlan& plan = setup.plan;
    NoteRecord record;
    if (notes == Notes::yes) ctx.notes = &record;

    // The bars only queue their sounds; they are added once the last bar is
    // made, in stretches of time the runner may share out.
    ctx.queue_sounds = true;
    Voicing previous = {64.0f, 67.0f, 71.0f};
    std::array<BarOutline, BARS> outline;
    for (uint64_t b = 0; b < BARS; ++b) {
        Bar bar = bar_facts(ctx, plan, b, previous);
        outline[b] = {bar.start, bar.section, chord_label(bar.chord_row, plan.transpose)};
        render_bar(ctx, plan, bar);
        previous = std::move(bar.voicing);
        if (run.stopped()) return {};
    }
    ctx.queue_sounds = false;
    if (finish == Finish::yes)
        finish_stems(ctx, plan, run);
    else {
        add_queued_sounds(ctx, run);
        for (auto& stem : ctx.stems) flush_subnormals(stem);
    }
    if (run.stopped()) return {};

    RenderedLoop loop;
    loop.stems = std::move(ctx.stems);
    loop.frames = ctx.frames;
    loop.tempo = plan.tempo;
    loop.key_text = key_text(plan.transpose);
    loop.chord_text = chord_text(plan.progression, plan.transpose);
    loop.transpose = plan.transpose;
    loop.outline = std::move(outline);
    std::stable_sort(record.begin(), record.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
    loop.notes = std::move(record);
    return loop;
}

}  // namespace korva
