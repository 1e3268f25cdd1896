#include "compose/scores/scores.hpp"

namespace korva::scores {

// An organ chord, a piano strummed on steps 0 and 10 (160 frames a note),
// violins in the hook, and the organ's pedal two octaves over the bass.
void gospel(Composer& ctx, const Bar& bar) {
    const float spb = ctx.seconds_per_beat;
    const Voicing& v = bar.voicing;
    for (uint64_t k = 0; k < 3; ++k) {
        const float n = v[k];
        place_at_note(ctx, MUSIC, "organ", n, bar.start,
                      {.seconds = 3.92f * spb,
                       .gain = 0.42f,
                       .pan = 0.2f * static_cast<float>(k) - 0.2f,
                       .send = 0.2f,
                       .cutoff = 5000.0f});
        for (float s : {0.0f, 10.0f}) {
            const float gain = velocity(ctx.random) * 0.4f;
            place_at_note(ctx, MUSIC, "piano", n, step_frame(ctx, bar.b, s) + 160 * k,
                          {.seconds = 1.8f * spb, .gain = gain, .pan = 0.2f, .send = 0.25f, .cutoff = 7000.0f});
        }
        if (bar.hook())
            place_at_note(ctx, MUSIC, "vln", n + 12.0f, bar.start,
                          {.seconds = 4.0f * spb, .gain = 0.24f, .pan = 0.5f, .send = 0.3f, .cutoff = 9000.0f});
    }
    place_at_note(ctx, MUSIC, "organ", bar.bass_note + 24.0f, bar.start,
                  {.seconds = 3.92f * spb, .gain = 0.35f, .pan = 0.0f, .send = 0.1f, .cutoff = 900.0f});
}

}  // namespace korva::scores
