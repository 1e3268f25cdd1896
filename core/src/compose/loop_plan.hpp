#pragma once
// The loop's plan: the choices drawn once before the first bar, and the facts
// of each bar that every part plays from.
#include <array>
#include <cstdint>
#include <optional>

#include "compose/composer.hpp"
#include "korva/bank.hpp"
#include "korva/harmony.hpp"
#include "korva/song.hpp"
#include "korva/styles.hpp"

namespace korva {

// The loop's fixed choices, drawn once in the setup.
struct LoopPlan {
    const StyleRow* style = nullptr;
    float tempo = 0.0f;
    int32_t transpose = 0;
    std::array<uint8_t, 4> progression{};  // chord-table rows
    uint32_t chord_rate = 0;               // 1: a chord lasts two bars, 0: one bar
    uint64_t kick_variant = 0;
    uint64_t snare_variant = 0;
    const KickPattern* kick_pattern = nullptr;
    uint64_t kick_pattern_index = 0;
    float ghost_draw = 0.0f;
    float hat_draw = 0.0f;
    std::array<uint64_t, 4> chop_order{};
    float voice_draw = 0.0f;
    uint64_t delay = 0;  // 4 ms in frames: snare lay-back and edge fades
};

// The facts of one bar, computed before its parts run.
struct Bar {
    uint64_t b = 0;
    Section section = Section::intro;
    size_t chord_row = 0;
    int32_t root = 0;
    Voicing voicing;
    uint64_t start = 0;
    float bass_note = 0.0f;

    bool in(Bars bars) const { return bars.contains(b); }
    bool intro() const { return section == Section::intro; }
    bool verse() const { return section == Section::verse; }
    bool hook() const { return section == Section::hook; }
    bool outro() const { return section == Section::outro; }
    bool drums() const { return in(DRUM_BARS); }
    bool odd() const { return b % 2 == 1; }  // the second bar of a two-bar pattern
};

struct LoopSetup {
    Composer ctx;
    LoopPlan plan;
};

// Seed, setup draws and the composer, before the first bar. A `key` replaces
// the drawn transpose by the one that puts the loop in that key nearest the
// middle of the style's range; the draw is still made, so every later
// choice, and with it the arrangement, stays the beat's own.
LoopSetup setup_loop(const Bank& bank, uint64_t style, uint32_t beat, std::optional<float> tempo, float sample_rate,
                     std::optional<MinorKey> key = std::nullopt);

// Frames of 24 bars at this tempo.
uint64_t loop_frames(float sample_rate, float tempo);

// Facts of bar b; `previous` is the voicing of the bar before (64, 67, 71 before bar 0).
Bar bar_facts(const Composer& ctx, const LoopPlan& plan, uint64_t b, const Voicing& previous);

}  // namespace korva
