#include "music.hpp"

#include <cmath>
#include <cstdlib>

#include "arrangements.hpp"
#include "grid.hpp"
#include "place.hpp"
#include "shaping/saw_voice.hpp"
#include "shaping/sub_voice.hpp"

namespace korva {

namespace {

// Ornaments reach a fifth or an octave over the bass note, but never above
// this note: higher, the bass would leave its register.
constexpr float ORNAMENT_CEILING = 45.0f;

bool plays_in(music::When when, const Bar& bar) {
    using music::When;
    switch (when) {
        case When::always: return true;
        case When::hook: return bar.hook;
        case When::not_hook: return !bar.hook;
        case When::intro_or_hook: return bar.intro || bar.hook;
        case When::not_intro: return !bar.intro;
        case When::not_verse: return !bar.verse;
        case When::hook_fourth: return bar.hook && bar.b % 4 == 0;
        case When::even_from_4: return bar.b >= 4 && bar.b % 2 == 0;
        case When::intro_or_last_of_four: return bar.intro || bar.b % 4 == 3;
    }
    return false;
}

// Everything a step needs to know of its bar.
struct BarNotes {
    const Bar& bar;
    float riff;  // industrial: B raised an octave; it stands for B from here on
    size_t drawn = 0;

    float tone(music::Tone tone, size_t k) const {
        using music::Tone;
        const Voicing& v = bar.voicing;
        switch (tone) {
            case Tone::none: return 0.0f;
            case Tone::n: return v[k];
            case Tone::n_top_up: return k == 2 ? v[k] + 12.0f : v[k];
            case Tone::v0: return v[0];
            case Tone::v1: return v[1];
            case Tone::v2: return v[2];
            case Tone::bass: return bar.bass_note;
            case Tone::riff: return riff;
            case Tone::drawn: return v[drawn];
        }
        return 0.0f;
    }
};

uint64_t pick_index(music::Pick pick, uint64_t b) {
    switch (pick) {
        case music::Pick::first: return 0;
        case music::Pick::bar: return b;
        case music::Pick::half_bar: return b / 2;
    }
    return 0;
}

void play(RenderContext& ctx, const music::Voice& v, uint64_t b, float note, uint64_t start, float gain,
          size_t k) {
    const float kf = static_cast<float>(k);
    const float length = v.length.beats ? v.length.value * ctx.seconds_per_beat : v.length.value;
    const float pan = v.pan.at_k0 + v.pan.per_k * kf;
    start += v.strum * k;
    switch (v.kind) {
        case music::Kind::at_note:
            place_at_note(ctx, v.stem, v.name, note + v.semitones, start, length, gain, pan, v.send, v.cutoff);
            break;
        case music::Kind::saw:
            saw_voice(ctx, v.stem, note + v.semitones, start, length, gain, v.cutoff, v.sweep, v.width, v.send);
            break;
        case music::Kind::nth:
            place_nth(ctx, v.stem, v.name, pick_index(v.pick, b), v.semitones, start, length, gain, pan, v.send,
                      v.cutoff);
            break;
    }
}

// The figure's steps in order; at each one its draw, then its voices.
void play_figure(RenderContext& ctx, const music::Figure& fig, BarNotes& notes, size_t round) {
    const Bar& bar = notes.bar;
    for (const music::Step& step : fig.steps) {
        float velocity = 1.0f;
        if (fig.draw == music::Draw::velocity) {
            const float r = ctx.random.next_unit();
            velocity = ((r - 0.5f) * 0.12f + 1.0f) * step.accent;
        } else if (fig.draw == music::Draw::chord_tone) {
            notes.drawn = sat_u64(ctx.random.next_unit() * 3.0f) % 3;
        }
        const uint64_t start = step_frame(ctx, bar.b, step.step);
        const size_t first = fig.each_note ? 0 : round;
        const size_t last = fig.each_note ? 2 : round;
        for (size_t k = first; k <= last; ++k) {
            const float note = notes.tone(step.tone, k) + step.semitones;
            for (const music::Voice& v : fig.voices) {
                if (!plays_in(v.when, bar)) continue;
                const float gain = fig.draw == music::Draw::velocity ? v.gain * velocity : v.gain;
                play(ctx, v, bar.b, note, start, gain, k);
            }
        }
    }
}

}  // namespace

void bass_bar(RenderContext& ctx, const LoopPlan& plan, const Bar& bar) {
    const BassStyle& style = plan.style->bass;
    if (!style.plays || !bar.drum) return;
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
        if (style.saw_layer) saw_voice(ctx, BASS, bass + 12.0f, start, 0.45f * spb, 0.9f, 420.0f, 2.0f, 0.0f, 0.0f);

        const float beats = floorf(s) == 0.0f ? style.downbeat_beats : style.other_beats;
        float note = bass + off;
        if (note > ORNAMENT_CEILING) note = bass;
        place_at_note(ctx, BASS, "bass", note, start, beats * spb, style.gain, 0.0f, 0.0f, style.cutoff_hz);
    }

    // A pickup into the next four bars: a whole tone over Em7 and Am7, a minor third elsewhere.
    if (b % 4 == 3) {
        const int32_t x = (bar.root + 2) % 12;
        const float note = x == 2 || x == 7 ? bass + 2.0f : bass + 3.0f;
        place_at_note(ctx, BASS, "bass", note, step_frame(ctx, b, 14.0f), 0.4f * spb, 0.8f, 0.0f, 0.0f, 900.0f);
    }

    if (style.sub_note) sub_voice(ctx, bass, bar.start, 3.0f * spb, 0.45f, 1.2f);
}

void music_bar(RenderContext& ctx, const LoopPlan& plan, const Bar& bar) {
    if (bar.voicing.size() < 3) std::abort();
    BarNotes notes{bar, bar.bass_note + 12.0f};
    for (const music::Section& section : music::arrangement(plan.style->id).sections) {
        const size_t rounds = section.each_note ? 3 : 1;
        for (size_t k = 0; k < rounds; ++k)
            for (const music::Figure& fig : section.figures)
                if (plays_in(fig.when, bar)) play_figure(ctx, fig, notes, k);
    }
}

void bass_and_music_bar(RenderContext& ctx, const LoopPlan& plan, const Bar& bar) {
    bass_bar(ctx, plan, bar);
    music_bar(ctx, plan, bar);
}

}  // namespace korva
