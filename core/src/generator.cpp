#include "korva/generator.hpp"

#include <utility>

#include "compose/score.hpp"
#include "finish/finish.hpp"
#include "korva/subnormal.hpp"
#include "render/render.hpp"

namespace korva {

RenderedLoop make(const Bank& bank, uint64_t style, uint32_t beat, std::optional<float> tempo, float sample_rate,
                  std::optional<MinorKey> key, Finish finishing, Notes notes, const PieceRunner& run, Stems* room) {
    Score score = compose(bank, style, beat, tempo, sample_rate, key, notes, run);
    // A stopped render returns at once: what its skipped pieces left is never read.
    if (run.stopped()) return {};

    Rendered out;
    if (finishing == Finish::yes) {
        const LoopMeasures measures{.frames = score.frames, .sample_rate = sample_rate, .edge_fade = score.delay};
        if (run.width == 1) {
            // One thread goes through the loop once, each stretch made and
            // finished while it is in the cache: the zeros can wait for it.
            RenderStream stream(score, bank, room);
            finish(stream.out().stems, stream.out().send, score.kick_frames, *score.style, measures, run,
                   [&](uint64_t end) { stream.render_until(end); });
            out = std::move(stream.out());
        } else {
            out = render(score, bank, run, room);
            if (run.stopped()) return {};
            finish(out.stems, out.send, score.kick_frames, *score.style, measures, run);
        }
    } else {
        out = render(score, bank, run, room);
        for (auto& stem : out.stems) flush_subnormals(stem);
    }
    if (run.stopped()) return {};

    RenderedLoop loop;
    loop.stems = std::move(out.stems);
    loop.frames = score.frames;
    loop.tempo = score.tempo;
    loop.key_text = key_text(score.transpose);
    loop.chord_text = chord_text(score.progression, score.transpose);
    loop.transpose = score.transpose;
    loop.outline = std::move(score.outline);
    loop.notes = std::move(score.notes);
    return loop;
}

}  // namespace korva
