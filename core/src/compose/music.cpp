#include "compose/music.hpp"

#include <cmath>
#include <cstdlib>

#include "compose/grid.hpp"
#include "compose/placing.hpp"
#include "compose/synth_notes.hpp"

namespace korva {

namespace {

// Ornaments reach a fifth or an octave over the bass note, but never above
// this note: higher, the bass would leave its register.
constexpr float ORNAMENT_CEILING = 45.0f;

}  // namespace

void bass_bar(Composer& ctx, const LoopPlan& plan, const Bar& bar) {
    const BassStyle& style = plan.style->bass;
    if (!style.plays || !bar.drums()) return;
    const float spb = ctx.seconds_per_beat;
    const float bass = bar.bass_note;
    const uint64_t b = bar.b;

    // Even bars play the first half of the two-bar kick pattern, odd bars the second.
    const float o = static_cast<float>(16 * (b % 2));
    const KickPattern& kicks = *plan.kick_pattern;
    for (size_t i = 0; i < kicks.count; ++i) {
        const float p = kicks.steps[i];
        if (p < o || p >= o + 16.0f) continue;
        const float s = p - o;
        const uint64_t start = step_frame(ctx, b, s);

        float off = 0.0f;
        if (s > 8.0f && ctx.random.next_unit() < 0.35f) off = ctx.random.next_unit() < 0.5f ? 7.0f : 12.0f;

        // Stadium doubles every bass note with a short bright saw an octave up.
        if (style.saw_layer)
            saw_voice(
                ctx, BASS, bass + 12.0f, start,
                {.seconds = 0.45f * spb, .level = 0.9f, .cutoff = 420.0f, .sweep = 2.0f, .width = 0.0f, .send = 0.0f});

        const float beats = floorf(s) == 0.0f ? style.downbeat_beats : style.other_beats;
        float note = bass + off;
        if (note > ORNAMENT_CEILING) note = bass;
        place_at_note(
            ctx, BASS, "bass", note, start,
            {.seconds = beats * spb, .gain = style.gain, .pan = 0.0f, .send = 0.0f, .cutoff = style.cutoff_hz});
    }

    // A pickup into the next four bars: a whole tone over Em7 and Am7, a minor third elsewhere.
    if (b % 4 == 3) {
        const int32_t x = (bar.root + 2) % 12;
        const float note = x == 2 || x == 7 ? bass + 2.0f : bass + 3.0f;
        place_at_note(ctx, BASS, "bass", note, step_frame(ctx, b, 14.0f),
                      {.seconds = 0.4f * spb, .gain = 0.8f, .pan = 0.0f, .send = 0.0f, .cutoff = 900.0f});
    }

    if (style.sub_note) sub_voice(ctx, bass, bar.start, 3.0f * spb, 0.45f, 1.2f);
}

void music_bar(Composer& ctx, const LoopPlan& plan, const Bar& bar) {
    if (bar.voicing.size() < 3) std::abort();
    plan.style->music(ctx, bar);
}

void bass_and_music_bar(Composer& ctx, const LoopPlan& plan, const Bar& bar) {
    bass_bar(ctx, plan, bar);
    music_bar(ctx, plan, bar);
}

}  // namespace korva
