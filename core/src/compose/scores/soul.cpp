#include "compose/scores/scores.hpp"

namespace korva::scores {

// A piano strummed across the chord on steps 0, 6 and 10, strings over the
// intro and the hook (the top one an octave up), and a harp above the hook.
void soul(Composer& ctx, const Bar& bar) {
    const float spb = ctx.seconds_per_beat;
    const Voicing& v = bar.voicing;
    for (uint64_t k = 0; k < 3; ++k) {
        const float n = v[k], kf = static_cast<float>(k);
        for (float s : {0.0f, 6.0f, 10.0f}) {
            const float gain = velocity(ctx.random) * (s == 0.0f ? 0.5f : 0.3f);
            place_at_note(
                ctx, MUSIC, "piano", n, step_frame(ctx, bar.b, s) + 90 * k,
                {.seconds = 1.6f * spb, .gain = gain, .pan = 0.2f * kf - 0.25f, .send = 0.12f, .cutoff = 4200.0f});
        }
        if (bar.in(INTRO | HOOK))
            place_at_note(
                ctx, MUSIC, "vln", k == 2 ? n + 12.0f : n, bar.start,
                {.seconds = 4.0f * spb, .gain = 0.28f, .pan = 0.35f - 0.3f * kf, .send = 0.25f, .cutoff = 5000.0f});
    }
    if (bar.hook())
        place_at_note(ctx, MUSIC, "harp", v[2] + 12.0f, bar.start,
                      {.seconds = 1.6f, .gain = 0.3f, .pan = 0.4f, .send = 0.3f, .cutoff = 9000.0f});
}

}  // namespace korva::scores
