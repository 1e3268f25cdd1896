#include "compose/scores/scores.hpp"

namespace korva::scores {

// Saw stabs on the whole chord, brighter in the hook, a saw lead an octave up
// over the intro and the hook, and violins held over every bar.
void stadium(Composer& ctx, const Bar& bar) {
    const float spb = ctx.seconds_per_beat;
    const Voicing& v = bar.voicing;
    for (float s : {0.0f, 3.0f, 6.0f, 8.0f, 11.0f, 14.0f})
        for (uint64_t k = 0; k < 3; ++k)
            saw_voice(ctx, MUSIC, v[k], step_frame(ctx, bar.b, s),
                      {.seconds = 0.5f * spb,
                       .level = 0.34f,
                       .cutoff = bar.hook() ? 1500.0f : 800.0f,
                       .sweep = 2.4f,
                       .width = 0.9f,
                       .send = 0.18f});
    if (bar.in(INTRO | HOOK)) {
        const float notes[4] = {v[2] + 12.0f, v[2] + 12.0f, v[1] + 12.0f, v[0] + 12.0f};
        const float steps[4] = {0.0f, 6.0f, 10.0f, 12.0f};
        for (int i = 0; i < 4; ++i)
            saw_voice(ctx, MUSIC, notes[i], step_frame(ctx, bar.b, steps[i]),
                      {.seconds = 0.9f * spb,
                       .level = 0.42f,
                       .cutoff = 2600.0f,
                       .sweep = 0.8f,
                       .width = 0.6f,
                       .send = 0.35f});
    }
    for (uint64_t k = 0; k < 3; ++k)
        place_at_note(
            ctx, MUSIC, "vln", v[k] + 12.0f, bar.start,
            {.seconds = 4.0f * spb, .gain = bar.hook() ? 0.3f : 0.14f, .pan = 0.3f, .send = 0.3f, .cutoff = 8000.0f});
}

}  // namespace korva::scores
