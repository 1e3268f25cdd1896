#include "compose/loop_plan.hpp"

#include <cmath>

#include "compose/grid.hpp"
#include "korva/generator.hpp"
#include "korva/numeric.hpp"

namespace korva {

namespace {

uint32_t seed_for(uint64_t style, uint32_t beat) {
    uint32_t s = (static_cast<uint32_t>(style) * 7919u + beat) * 0x9E3779B1u;
    s &= ~1u;
    return s ^ 0x9E3779B9u;
}

// The seed's warm-up and the first two draws, tempo and transpose; `rng` is
// left where the plan's next draw takes it.
LoopHead draw_head(const StyleRow& row, Random& rng, std::optional<float> tempo_override,
                   std::optional<MinorKey> key) {
    for (int i = 0; i < 8; ++i) rng.next_u32();

    float tempo = roundf(row.tempo_min + (row.tempo_max - row.tempo_min) * rng.next_unit());
    if (tempo_override) tempo = *tempo_override;
    tempo = std::fmin(180.0f, std::fmax(60.0f, tempo));

    const int32_t span = row.transpose_max - row.transpose_min + 1;
    int32_t transpose =
        row.transpose_min +
        static_cast<int32_t>(sat_u64(rng.next_unit() * static_cast<float>(span)) % static_cast<uint64_t>(span));
    if (key) transpose = transpose_for_key(*key, row.transpose_min, row.transpose_max);
    return {tempo, transpose};
}

}  // namespace

uint64_t loop_frames(float sample_rate, float tempo) {
    return sat_u64(std::round(static_cast<double>(sample_rate) * (5760.0 / static_cast<double>(tempo))));
}

LoopHead loop_head(uint64_t style, uint32_t beat, std::optional<float> tempo, std::optional<MinorKey> key) {
    Random rng{seed_for(style, beat)};
    return draw_head(style_row(style), rng, tempo, key);
}

LoopSetup setup_loop(const Bank& bank, uint64_t style, uint32_t beat, std::optional<float> tempo_override,
                     float sample_rate, std::optional<MinorKey> key) {
    const StyleRow& row = style_row(style);
    Random rng{seed_for(style, beat)};
    const auto [tempo, transpose] = draw_head(row, rng, tempo_override, key);

    const float spb = 60.0f / tempo;
    const uint64_t frames = loop_frames(sample_rate, tempo);

    LoopPlan plan;
    plan.style = &row;
    plan.tempo = tempo;
    plan.transpose = transpose;
    const uint64_t n_prog = row.progression_count;
    plan.progression = PROGRESSIONS[row.progressions[sat_u64(static_cast<float>(n_prog) * rng.next_unit()) % n_prog]];
    plan.chord_rate = 1;
    if (row.chord_rate_draw) plan.chord_rate = rng.next_unit() < 0.25f ? 1 : 0;

    LoopSetup setup{Composer(bank, frames, sample_rate, spb, row.swing, rng.state), plan};
    Composer& ctx = setup.ctx;
    LoopPlan& p = setup.plan;
    Random& r = ctx.random;

    p.kick_variant = r.next_coin();
    p.snare_variant = r.next_coin();
    const uint64_t chops = bank.named("chop").size();
    const uint64_t c = chops == 0 ? 1 : chops;
    p.kick_pattern_index = r.next_index(row.kick_pattern_count);
    p.kick_pattern = &row.kick_patterns[p.kick_pattern_index];
    p.ghost_draw = r.next_unit();
    p.hat_draw = r.next_unit();
    const uint64_t s = sat_u64(r.next_unit() * static_cast<float>(c)) % c;
    uint64_t fourth;
    if (r.next_unit() >= 0.5f) {
        fourth = s + 3;
    } else {
        fourth = sat_u64(r.next_unit() * static_cast<float>(c));
    }
    p.chop_order = {s, (s + 1) % c, (s + 2) % c, fourth % c};
    p.voice_draw = r.next_unit();
    p.delay = sat_u64(0.004f * sample_rate);
    return setup;
}

Bar bar_facts(const Composer& ctx, const LoopPlan& plan, uint64_t b, const Voicing& previous) {
    Bar bar;
    bar.b = b;
    bar.section = section_of(b);
    bar.chord_row = plan.progression[(b >> plan.chord_rate) % 4];
    bar.root = CHORD_TABLE[bar.chord_row].root;
    bar.voicing = voice_bar(previous, bar.chord_row, plan.transpose);
    bar.start = bar_start(ctx, b);
    float n = static_cast<float>(bar.root) + 28.0f + static_cast<float>(plan.transpose);
    if (n > 38.0f) n -= 12.0f;
    bar.bass_note = n;
    return bar;
}

}  // namespace korva
