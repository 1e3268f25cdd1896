#include "compose/scores/scores.hpp"

namespace korva::scores {

// An arpeggio of eighths on spiccato violins doubled by a harp (the harp alone
// in the intro, where the velocity draws still happen), celli an octave under
// the chord, violins an octave over it outside the verse, brass stabs in the
// hook, and timpani on the Drums stem in bars 12 and 16.
void orchestra(Composer& ctx, const Bar& bar) {
    const float spb = ctx.seconds_per_beat;
    const Voicing& v = bar.voicing;
    const float arpeggio[8] = {v[0], v[1], v[2], v[1], v[0] + 12.0f, v[2], v[1], v[2]};
    for (int i = 0; i < 8; ++i) {
        const float g = velocity(ctx.random) * (i == 0 || i == 4 ? 0.5f : 0.34f);
        const uint64_t at = step_frame(ctx, bar.b, 2.0f * static_cast<float>(i));
        if (!bar.intro())
            place_at_note(ctx, MUSIC, "vsp", arpeggio[i], at,
                          {.seconds = 0.45f, .gain = g, .pan = 0.35f, .send = 0.22f, .cutoff = 12000.0f});
        place_at_note(ctx, MUSIC, "harp", arpeggio[i], at,
                      {.seconds = 0.9f, .gain = 0.6f * g, .pan = -0.4f, .send = 0.25f, .cutoff = 9000.0f});
    }
    for (uint64_t k = 0; k < 3; ++k) {
        const float n = v[k], kf = static_cast<float>(k);
        place_at_note(ctx, MUSIC, "cel", n - 12.0f, bar.start,
                      {.seconds = 4.0f * spb, .gain = 0.34f, .pan = 0.2f * kf - 0.3f, .send = 0.2f, .cutoff = 5000.0f});
        if (!bar.verse())
            place_at_note(
                ctx, MUSIC, "vln", n + 12.0f, bar.start,
                {.seconds = 4.0f * spb, .gain = 0.26f, .pan = 0.4f - 0.2f * kf, .send = 0.3f, .cutoff = 9000.0f});
        if (bar.hook())
            for (float s : {0.0f, 3.0f, 6.0f}) {
                const uint64_t at = step_frame(ctx, bar.b, s);
                place_at_note(ctx, MUSIC, "tpt", n, at,
                              {.seconds = 0.5f * spb, .gain = 0.26f, .pan = 0.25f, .send = 0.2f, .cutoff = 9000.0f});
                place_at_note(ctx, MUSIC, "tbn", n - 12.0f, at,
                              {.seconds = 0.5f * spb, .gain = 0.3f, .pan = -0.25f, .send = 0.2f, .cutoff = 6000.0f});
            }
    }
    if (bar.in(HOOK & Bars::every(4, 0)))
        place_nth(ctx, DRUMS, "timp", bar.b, 0.0f, bar.start,
                  {.seconds = 1.2f, .gain = 0.5f, .pan = 0.0f, .send = 0.3f, .cutoff = 6000.0f});
}

}  // namespace korva::scores
