#include "arrangements.hpp"

#include <cstdlib>

namespace korva::music {

namespace {

using enum Tone;
using W = When;
using K = Kind;

// clang-format off
constexpr std::array<Arrangement, STYLE_COUNT> ARRANGEMENTS = {{

// Soul School: a piano strummed across the chord on steps 0, 6 and 10,
// strings over the intro and the hook (the top one an octave up), and a harp
// above the hook.
{StyleId::soul, {
    {.each_note = true, .figures = {
        {.draw = Draw::velocity,
         .steps = {{0, n, 0, 0.5f}, {6, n, 0, 0.3f}, {10, n, 0, 0.3f}},
         .voices = {{.name = "piano", .length = beats(1.6f), .gain = 1.0f, .pan = {-0.25f, 0.2f}, .send = 0.12f, .cutoff = 4200, .strum = 90}}},
        {.when = W::intro_or_hook,
         .steps = {{BAR_START, n_top_up}},
         .voices = {{.name = "vln", .length = beats(4), .gain = 0.28f, .pan = {0.35f, -0.3f}, .send = 0.25f, .cutoff = 5000}}},
    }},
    {.figures = {
        {.when = W::hook,
         .steps = {{BAR_START, v2, 12}},
         .voices = {{.name = "harp", .length = seconds(1.6f), .gain = 0.3f, .pan = {0.4f}, .send = 0.3f, .cutoff = 9000}}},
    }},
}},

// Orchestra: an arpeggio of eighths on spiccato violins doubled by a harp (the
// harp alone in the intro, where the velocity draws still happen), celli an
// octave under the chord, violins an octave over it outside the verse, brass
// stabs in the hook, and timpani on the Drums stem in bars 12 and 16.
{StyleId::orchestra, {
    {.figures = {
        {.draw = Draw::velocity,
         .steps = {{0, v0, 0, 0.5f}, {2, v1, 0, 0.34f}, {4, v2, 0, 0.34f}, {6, v1, 0, 0.34f},
                   {8, v0, 12, 0.5f}, {10, v2, 0, 0.34f}, {12, v1, 0, 0.34f}, {14, v2, 0, 0.34f}},
         .voices = {{.when = W::not_intro, .name = "vsp", .length = seconds(0.45f), .gain = 1.0f, .pan = {0.35f}, .send = 0.22f, .cutoff = 12000},
                    {.name = "harp", .length = seconds(0.9f), .gain = 0.6f, .pan = {-0.4f}, .send = 0.25f, .cutoff = 9000}}},
    }},
    {.each_note = true, .figures = {
        {.steps = {{BAR_START, n, -12}},
         .voices = {{.name = "cel", .length = beats(4), .gain = 0.34f, .pan = {-0.3f, 0.2f}, .send = 0.2f, .cutoff = 5000}}},
        {.when = W::not_verse,
         .steps = {{BAR_START, n, 12}},
         .voices = {{.name = "vln", .length = beats(4), .gain = 0.26f, .pan = {0.4f, -0.2f}, .send = 0.3f, .cutoff = 9000}}},
        {.when = W::hook,
         .steps = {{0, n}, {3, n}, {6, n}},
         .voices = {{.name = "tpt", .length = beats(0.5f), .gain = 0.26f, .pan = {0.25f}, .send = 0.2f, .cutoff = 9000},
                    {.name = "tbn", .semitones = -12, .length = beats(0.5f), .gain = 0.3f, .pan = {-0.25f}, .send = 0.2f, .cutoff = 6000}}},
    }},
    {.figures = {
        {.when = W::hook_fourth,
         .steps = {{BAR_START}},
         .voices = {{.kind = K::nth, .name = "timp", .stem = DRUMS, .pick = Pick::bar, .length = seconds(1.2f), .gain = 0.5f, .pan = {0.0f}, .send = 0.3f, .cutoff = 6000}}},
    }},
}},

// Stadium: saw stabs on the whole chord, brighter in the hook, a saw lead an
// octave up over the intro and the hook, and violins held over every bar.
{StyleId::stadium, {
    {.figures = {
        {.each_note = true,
         .steps = {{0, n}, {3, n}, {6, n}, {8, n}, {11, n}, {14, n}},
         .voices = {{.when = W::hook, .kind = K::saw, .length = beats(0.5f), .gain = 0.34f, .send = 0.18f, .cutoff = 1500, .sweep = 2.4f, .width = 0.9f},
                    {.when = W::not_hook, .kind = K::saw, .length = beats(0.5f), .gain = 0.34f, .send = 0.18f, .cutoff = 800, .sweep = 2.4f, .width = 0.9f}}},
        {.when = W::intro_or_hook,
         .steps = {{0, v2, 12}, {6, v2, 12}, {10, v1, 12}, {12, v0, 12}},
         .voices = {{.kind = K::saw, .length = beats(0.9f), .gain = 0.42f, .send = 0.35f, .cutoff = 2600, .sweep = 0.8f, .width = 0.6f}}},
        {.each_note = true,
         .steps = {{BAR_START, n, 12}},
         .voices = {{.when = W::hook, .name = "vln", .length = beats(4), .gain = 0.3f, .pan = {0.3f}, .send = 0.3f, .cutoff = 8000},
                    {.when = W::not_hook, .name = "vln", .length = beats(4), .gain = 0.14f, .pan = {0.3f}, .send = 0.3f, .cutoff = 8000}}},
    }},
}},

// Cold 808: a held piano chord under a quiet saw pad, louder with celli in the
// hook, and one high piano note on beat three, a drawn chord tone.
{StyleId::cold, {
    {.each_note = true, .figures = {
        {.steps = {{BAR_START, n}},
         .voices = {{.name = "piano", .length = beats(4), .gain = 0.42f, .pan = {0.1f}, .send = 0.5f, .cutoff = 3000},
                    {.when = W::hook, .kind = K::saw, .length = beats(4), .gain = 0.2f, .send = 0.4f, .cutoff = 600, .sweep = 0.3f, .width = 1.0f},
                    {.when = W::hook, .name = "cel", .semitones = -12, .length = beats(4), .gain = 0.4f, .pan = {-0.4f, 0.4f}, .send = 0.4f, .cutoff = 4000},
                    {.when = W::not_hook, .kind = K::saw, .length = beats(4), .gain = 0.11f, .send = 0.4f, .cutoff = 600, .sweep = 0.3f, .width = 1.0f}}},
    }},
    {.figures = {
        {.draw = Draw::chord_tone,
         .steps = {{8, drawn, 12}},
         .voices = {{.name = "piano", .length = beats(2), .gain = 0.34f, .pan = {0.3f}, .send = 0.6f, .cutoff = 5000}}},
    }},
}},

// Maximal: high piano quarters, celli under the chord, the brass and violins
// of the hook with a saw two octaves over the bass, and timpani on the Drums
// stem every other bar from bar 4.
{StyleId::maximal, {
    {.figures = {
        {.draw = Draw::velocity,
         .steps = {{0, v2, 12, 0.5f}, {4, v2, 12, 0.5f}, {8, v2, 12, 0.5f}, {12, v2, 12, 0.5f}},
         .voices = {{.name = "piano", .length = beats(1), .gain = 1.0f, .pan = {0.0f}, .send = 0.35f, .cutoff = 8000}}},
        {.each_note = true,
         .steps = {{BAR_START, n}},
         .voices = {{.name = "cel", .semitones = -12, .length = beats(4), .gain = 0.5f, .pan = {-0.5f, 0.3f}, .send = 0.2f, .cutoff = 3500},
                    {.when = W::hook, .name = "tbn", .semitones = -12, .length = beats(2), .gain = 0.42f, .pan = {-0.4f}, .send = 0.25f, .cutoff = 6000},
                    {.when = W::hook, .name = "tpt", .length = beats(2), .gain = 0.34f, .pan = {0.4f}, .send = 0.25f, .cutoff = 9000},
                    {.when = W::hook, .name = "vln", .semitones = 12, .length = beats(4), .gain = 0.36f, .pan = {0.5f, -0.3f}, .send = 0.3f, .cutoff = 10000}}},
        {.when = W::hook,
         .steps = {{BAR_START, bass, 24}},
         .voices = {{.kind = K::saw, .length = beats(4), .gain = 0.5f, .send = 0.1f, .cutoff = 700, .sweep = 0.6f, .width = 0.8f}}},
        {.when = W::even_from_4,
         .steps = {{BAR_START}},
         .voices = {{.kind = K::nth, .name = "timp", .stem = DRUMS, .pick = Pick::half_bar, .length = seconds(1.0f), .gain = 0.5f, .pan = {0.1f}, .send = 0.3f, .cutoff = 5000}}},
    }},
}},

// Industrial: a five-note saw riff an octave over the bass from bar 4 (it
// carries the low end; there is no separate bass), brighter in the hook, and
// an anvil in the intro and at the end of every four bars.
{StyleId::industrial, {
    {.figures = {
        {.when = W::not_intro,
         .steps = {{0, riff}, {3, riff}, {6, riff, 3}, {10, riff}, {11, riff, -2}},
         .voices = {{.when = W::hook, .kind = K::saw, .length = beats(0.55f), .gain = 1.0f, .send = 0.03f, .cutoff = 2600, .sweep = 3.0f, .width = 0.5f},
                    {.when = W::not_hook, .kind = K::saw, .length = beats(0.55f), .gain = 1.0f, .send = 0.03f, .cutoff = 1100, .sweep = 3.0f, .width = 0.5f}}},
        {.when = W::intro_or_last_of_four,
         .steps = {{BAR_START}},
         .voices = {{.kind = K::nth, .name = "anvil", .semitones = -7, .pick = Pick::first, .length = seconds(0.8f), .gain = 0.5f, .pan = {0.2f}, .send = 0.5f, .cutoff = 9000}}},
    }},
}},

// Gospel: an organ chord, a piano strummed on steps 0 and 10 (160 frames a
// note), violins in the hook, and the organ's pedal two octaves over the bass.
{StyleId::gospel, {
    {.each_note = true, .figures = {
        {.steps = {{BAR_START, n}},
         .voices = {{.name = "organ", .length = beats(3.92f), .gain = 0.42f, .pan = {-0.2f, 0.2f}, .send = 0.2f, .cutoff = 5000}}},
        {.draw = Draw::velocity,
         .steps = {{0, n, 0, 0.4f}, {10, n, 0, 0.4f}},
         .voices = {{.name = "piano", .length = beats(1.8f), .gain = 1.0f, .pan = {0.2f}, .send = 0.25f, .cutoff = 7000, .strum = 160}}},
        {.when = W::hook,
         .steps = {{BAR_START, n, 12}},
         .voices = {{.name = "vln", .length = beats(4), .gain = 0.24f, .pan = {0.5f}, .send = 0.3f, .cutoff = 9000}}},
    }},
    {.figures = {
        {.steps = {{BAR_START, bass, 24}},
         .voices = {{.name = "organ", .length = beats(3.92f), .gain = 0.35f, .pan = {0.0f}, .send = 0.1f, .cutoff = 900}}},
    }},
}},

}};
// clang-format on

constexpr bool in_style_order() {
    for (size_t i = 0; i < ARRANGEMENTS.size(); ++i)
        if (static_cast<size_t>(ARRANGEMENTS[i].style) != i) return false;
    return true;
}
static_assert(in_style_order(), "one arrangement per style, in the order of StyleId");

}  // namespace

const Arrangement& arrangement(StyleId style) {
    const auto i = static_cast<size_t>(style);
    if (i >= ARRANGEMENTS.size()) std::abort();
    return ARRANGEMENTS[i];
}

}  // namespace korva::music
