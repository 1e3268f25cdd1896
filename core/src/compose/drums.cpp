#include "compose/drums.hpp"

#include "compose/grid.hpp"
#include "compose/placing.hpp"
#include "compose/synth_notes.hpp"
#include "compose/velocity.hpp"

namespace korva {

namespace {

// The industrial kick carries a short, hard-driven sub at the bass note; the cold
// "boom" a longer, cleaner one that off the downbeat may jump a fifth.
constexpr float KICK_SUB_BEATS = 0.9f, KICK_SUB_LEVEL = 0.7f, KICK_SUB_DRIVE = 5.0f;
constexpr float BOOM_SUB_BEATS = 1.6f, BOOM_SUB_LEVEL = 0.8f, BOOM_SUB_DRIVE = 1.3f;
constexpr float BOOM_SUB_OFFSETS[3] = {0.0f, 0.0f, 7.0f};

void kicks(Composer& ctx, const LoopPlan& plan, const Bar& bar) {
    const DrumStyle& style = plan.style->drums;
    const KickPattern& pattern = *plan.kick_pattern;
    const float first = bar.odd() ? 16.0f : 0.0f;
    for (uint8_t j = 0; j < pattern.count; ++j) {
        const float p = pattern.steps[j];
        if (p < first || p >= first + 16.0f) continue;
        const uint64_t f = step_frame(ctx, bar.b, p - first);
        const float v = velocity(ctx.random);
        ctx.kick_frames.push_back(f);
        switch (style.kick) {
            case KickVoice::kick:
                place_nth(ctx, DRUMS, "kick", plan.kick_variant, 0.0f, f,
                          {.seconds = 1.0f, .gain = v, .pan = 0.0f, .send = 0.0f, .cutoff = 20000.0f});
                break;
            case KickVoice::kick_sub:
                place_nth(ctx, DRUMS, "kick", plan.kick_variant, 0.0f, f,
                          {.seconds = 1.0f, .gain = v, .pan = 0.0f, .send = 0.0f, .cutoff = 20000.0f});
                sub_voice(ctx, bar.bass_note, f, KICK_SUB_BEATS * ctx.seconds_per_beat, KICK_SUB_LEVEL, KICK_SUB_DRIVE);
                break;
            case KickVoice::boom_sub: {
                place_nth(ctx, DRUMS, "boom", 0, -2.0f, f,
                          {.seconds = 0.5f, .gain = v * 0.5f, .pan = 0.0f, .send = 0.0f, .cutoff = 900.0f});
                const bool downbeat = sat_u64(p) % 16 == 0;
                const float offset = downbeat ? 0.0f : BOOM_SUB_OFFSETS[ctx.random.next_index(3)];
                sub_voice(ctx, bar.bass_note + offset, f, BOOM_SUB_BEATS * ctx.seconds_per_beat, BOOM_SUB_LEVEL,
                          BOOM_SUB_DRIVE);
                break;
            }
        }
    }
}

// Snare (or tambourine pair) on beats 2 and 4, laid back by the short delay.
void backbeat(Composer& ctx, const LoopPlan& plan, const Bar& bar) {
    const DrumStyle& style = plan.style->drums;
    for (const float s : {4.0f, 12.0f}) {
        uint64_t f = step_frame(ctx, bar.b, s);
        const float v = velocity(ctx.random);
        f = f + plan.delay;
        if (style.verse_tamb_pair && !bar.hook()) {
            place_nth(ctx, DRUMS, "tamb", 0, -5.0f, f,
                      {.seconds = 0.2f, .gain = v * 0.35f, .pan = -0.4f, .send = 0.3f, .cutoff = 9000.0f});
            place_nth(ctx, DRUMS, "tamb", 0, -5.0f, f + 260,
                      {.seconds = 0.2f, .gain = v * 0.35f, .pan = 0.4f, .send = 0.3f, .cutoff = 9000.0f});
        } else {
            place_nth(
                ctx, DRUMS, "snare", plan.snare_variant, style.snare_semitones, f,
                {.seconds = 0.45f, .gain = v * 0.85f, .pan = 0.0f, .send = style.backbeat_send, .cutoff = 16000.0f});
        }
        if (style.backbeat_tamb)
            place_nth(ctx, DRUMS, "tamb", 0, -3.0f, f,
                      {.seconds = 0.2f, .gain = v * 0.3f, .pan = 0.2f, .send = 0.15f, .cutoff = 12000.0f});
        if (style.odd_bar_brake && bar.odd())
            place_nth(ctx, DRUMS, "brake", 0, 0.0f, f,
                      {.seconds = 0.4f, .gain = 0.5f, .pan = -0.2f, .send = 0.1f, .cutoff = 12000.0f});
    }
}

void ghost_snare(Composer& ctx, const LoopPlan& plan, const Bar& bar) {
    if (!plan.style->drums.ghost_snare || !(plan.ghost_draw < 0.6f)) return;
    place_nth(ctx, DRUMS, "snare", plan.snare_variant, 1.0f, step_frame(ctx, bar.b, 7.0f),
              {.seconds = 0.2f, .gain = 0.16f, .pan = 0.05f, .send = 0.0f, .cutoff = 6000.0f});
}

// Four pitched timpani in odd bars, walking through the variants, panned out.
void timp_figure(Composer& ctx, const Bar& bar) {
    if (!bar.odd()) return;
    constexpr float STEPS[4] = {8.0f, 10.0f, 11.0f, 14.0f};
    for (uint64_t i = 0; i < 4; ++i) {
        const float pan = i % 2 == 0 ? -0.5f : 0.5f;
        place_nth(ctx, DRUMS, "timp", i, 12.0f, step_frame(ctx, bar.b, STEPS[i]),
                  {.seconds = 0.4f, .gain = 0.28f, .pan = pan, .send = 0.5f, .cutoff = 4000.0f});
    }
}

// Straight closed eighths, hook bars only.
void hook_hats(Composer& ctx, const Bar& bar) {
    if (!bar.hook()) return;
    for (uint64_t i = 0; i < 8; ++i)
        place_nth(ctx, DRUMS, "hat", 0, -3.0f, step_frame(ctx, bar.b, float(2 * i)),
                  {.seconds = 0.1f, .gain = 0.3f, .pan = 0.1f, .send = 0.0f, .cutoff = 14000.0f});
}

// Eighth hats (quarters in sparse verses), the open hat closing odd bars, and a
// shaker on the off sixteenths in the hook.
void hats(Composer& ctx, const LoopPlan& plan, const Bar& bar) {
    const uint64_t stride = plan.hat_draw >= 0.5f && !bar.hook() ? 2 : 1;
    for (uint64_t i = 0; i < 8; i += stride) {
        const uint64_t f = step_frame(ctx, bar.b, float(2 * i));
        const float v = velocity(ctx.random);
        const char* name = bar.odd() && i == 7 ? "ohat" : "hat";
        const float accent = i % 2 == 0 ? 0.34f : 0.22f;
        place_nth(ctx, DRUMS, name, 0, 0.0f, f,
                  {.seconds = 0.4f, .gain = v * accent, .pan = 0.15f, .send = 0.02f, .cutoff = 15000.0f});
    }
    if (!bar.hook()) return;
    for (uint64_t i = 0; i < 8; ++i)
        place_nth(ctx, DRUMS, "shk", 0, 0.0f, step_frame(ctx, bar.b, float(2 * i + 1)),
                  {.seconds = 0.2f, .gain = 0.12f, .pan = -0.35f, .send = 0.05f, .cutoff = 12000.0f});
}

void percussion(Composer& ctx, const LoopPlan& plan, const Bar& bar) {
    switch (plan.style->drums.percussion) {
        case Percussion::timp_figure: timp_figure(ctx, bar); break;
        case Percussion::hook_hats: hook_hats(ctx, bar); break;
        case Percussion::hats: hats(ctx, plan, bar); break;
    }
}

// Three snares closing the eight-bar phrase: rising in level, falling in pitch.
void fill(Composer& ctx, const LoopPlan& plan, const Bar& bar) {
    if (!bar.in(Bars::every(8, 7)) || !plan.style->drums.fills) return;
    struct Hit {
        float step, semitones, gain;
    };
    constexpr Hit HITS[3] = {{13.0f, 0.0f, 0.3f}, {14.0f, -1.0f, 0.42f}, {15.0f, -2.0f, 0.54f}};
    for (const Hit& h : HITS)
        place_nth(ctx, DRUMS, "snare", plan.snare_variant, h.semitones, step_frame(ctx, bar.b, h.step),
                  {.seconds = 0.2f, .gain = h.gain, .pan = 0.0f, .send = 0.1f, .cutoff = 14000.0f});
}

// Crash on the first bar of the verse and of the hook.
void crash(Composer& ctx, const Bar& bar) {
    if (!bar.in(Bars::first_of(Section::verse) | Bars::first_of(Section::hook))) return;
    place_nth(ctx, DRUMS, "crash", 0, 0.0f, bar_start(ctx, bar.b),
              {.seconds = 2.2f, .gain = 0.4f, .pan = -0.2f, .send = 0.2f, .cutoff = 14000.0f});
}

}  // namespace

void drum_bar(Composer& ctx, const LoopPlan& plan, const Bar& bar) {
    kicks(ctx, plan, bar);
    backbeat(ctx, plan, bar);
    ghost_snare(ctx, plan, bar);
    percussion(ctx, plan, bar);
    fill(ctx, plan, bar);
    crash(ctx, bar);
}

}  // namespace korva
