#include "compose/scores/scores.hpp"

namespace korva::scores {

// A five-note saw riff an octave over the bass from bar 4 (it carries the low
// end; there is no separate bass), brighter in the hook, and an anvil in the
// intro and at the end of every four bars.
void industrial(Composer& ctx, const Bar& bar) {
    const float spb = ctx.seconds_per_beat;
    const auto anvil = [&] {
        place_nth(ctx, MUSIC, "anvil", 0, -7.0f, bar.start,
                  {.seconds = 0.8f, .gain = 0.5f, .pan = 0.2f, .send = 0.5f, .cutoff = 9000.0f});
    };
    if (bar.intro()) {
        anvil();
        return;
    }
    const float r = bar.bass_note + 12.0f;
    const float cutoff = bar.hook() ? 2600.0f : 1100.0f;
    struct Note {
        float note, step;
    };
    const Note riff[5] = {{r, 0.0f}, {r, 3.0f}, {r + 3.0f, 6.0f}, {r, 10.0f}, {r - 2.0f, 11.0f}};
    for (const Note& n : riff)
        saw_voice(
            ctx, MUSIC, n.note, step_frame(ctx, bar.b, n.step),
            {.seconds = 0.55f * spb, .level = 1.0f, .cutoff = cutoff, .sweep = 3.0f, .width = 0.5f, .send = 0.03f});
    if (bar.in(Bars::every(4, 3))) anvil();
}

}  // namespace korva::scores
