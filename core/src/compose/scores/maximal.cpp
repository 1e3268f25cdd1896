#include "compose/scores/scores.hpp"

namespace korva::scores {

// High piano quarters, celli under the chord, the brass and violins of the
// hook with a saw two octaves over the bass, and timpani on the Drums stem
// every other bar from bar 4.
void maximal(Composer& ctx, const Bar& bar) {
    const float spb = ctx.seconds_per_beat;
    const Voicing& v = bar.voicing;
    for (float s : {0.0f, 4.0f, 8.0f, 12.0f}) {
        const float gain = velocity(ctx.random) * 0.5f;
        place_at_note(ctx, MUSIC, "piano", v[2] + 12.0f, step_frame(ctx, bar.b, s),
                      {.seconds = 1.0f * spb, .gain = gain, .pan = 0.0f, .send = 0.35f, .cutoff = 8000.0f});
    }
    for (uint64_t k = 0; k < 3; ++k) {
        const float n = v[k], kf = static_cast<float>(k);
        place_at_note(ctx, MUSIC, "cel", n - 12.0f, bar.start,
                      {.seconds = 4.0f * spb, .gain = 0.5f, .pan = 0.3f * kf - 0.5f, .send = 0.2f, .cutoff = 3500.0f});
        if (bar.hook()) {
            place_at_note(ctx, MUSIC, "tbn", n - 12.0f, bar.start,
                          {.seconds = 2.0f * spb, .gain = 0.42f, .pan = -0.4f, .send = 0.25f, .cutoff = 6000.0f});
            place_at_note(ctx, MUSIC, "tpt", n, bar.start,
                          {.seconds = 2.0f * spb, .gain = 0.34f, .pan = 0.4f, .send = 0.25f, .cutoff = 9000.0f});
            place_at_note(
                ctx, MUSIC, "vln", n + 12.0f, bar.start,
                {.seconds = 4.0f * spb, .gain = 0.36f, .pan = 0.5f - 0.3f * kf, .send = 0.3f, .cutoff = 10000.0f});
        }
    }
    if (bar.hook())
        saw_voice(ctx, MUSIC, bar.bass_note + 24.0f, bar.start,
                  {.seconds = 4.0f * spb, .level = 0.5f, .cutoff = 700.0f, .sweep = 0.6f, .width = 0.8f, .send = 0.1f});
    if (bar.in(~INTRO & EVEN_BARS))
        place_nth(ctx, DRUMS, "timp", bar.b / 2, 0.0f, bar.start,
                  {.seconds = 1.0f, .gain = 0.5f, .pan = 0.1f, .send = 0.3f, .cutoff = 5000.0f});
}

}  // namespace korva::scores
