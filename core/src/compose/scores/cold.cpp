#include "compose/scores/scores.hpp"

namespace korva::scores {

// A held piano chord under a quiet saw pad, louder with celli in the hook,
// and one high piano note on beat three, a drawn chord tone.
void cold(Composer& ctx, const Bar& bar) {
    const float spb = ctx.seconds_per_beat;
    const Voicing& v = bar.voicing;
    for (uint64_t k = 0; k < 3; ++k) {
        const float n = v[k];
        place_at_note(ctx, MUSIC, "piano", n, bar.start,
                      {.seconds = 4.0f * spb, .gain = 0.42f, .pan = 0.1f, .send = 0.5f, .cutoff = 3000.0f});
        const float pad = bar.hook() ? 0.2f : 0.11f;
        saw_voice(ctx, MUSIC, n, bar.start,
                  {.seconds = 4.0f * spb, .level = pad, .cutoff = 600.0f, .sweep = 0.3f, .width = 1.0f, .send = 0.4f});
        if (bar.hook())
            place_at_note(ctx, MUSIC, "cel", n - 12.0f, bar.start,
                          {.seconds = 4.0f * spb,
                           .gain = 0.4f,
                           .pan = 0.4f * static_cast<float>(k) - 0.4f,
                           .send = 0.4f,
                           .cutoff = 4000.0f});
    }
    const uint64_t tone = sat_u64(ctx.random.next_unit() * 3.0f) % 3;
    place_at_note(ctx, MUSIC, "piano", v[tone] + 12.0f, step_frame(ctx, bar.b, 8.0f),
                  {.seconds = 2.0f * spb, .gain = 0.34f, .pan = 0.3f, .send = 0.6f, .cutoff = 5000.0f});
}

}  // namespace korva::scores
