#pragma once
// The editor's colours: a dark panel, one warm accent for what acts, and one
// colour per stem, shared by its envelope and its fader.
#include <array>

#include "canvas.hpp"
#include "editor_context.hpp"

namespace korva::plugin::editor::theme {

inline constexpr Color background = 0xff121419;
inline constexpr Color card = 0xff1b1e25;
inline constexpr Color card_edge = 0xff262a33;
inline constexpr Color well = 0xff14161c;  // sunken areas: the strip's lanes, the beat field
inline constexpr Color control = 0xff272b35;
inline constexpr Color control_hover = 0xff313643;
inline constexpr Color control_down = 0xff1f232b;
inline constexpr Color text = 0xffe9ebf1;
inline constexpr Color text_dim = 0xff9298a8;
inline constexpr Color text_faint = 0xff5c6272;
inline constexpr Color grid = 0xff232730;
inline constexpr Color grid_strong = 0xff2f3440;
inline constexpr Color accent = 0xffff8a3d;
inline constexpr Color accent_hover = 0xffffa062;
inline constexpr Color accent_down = 0xffe0732a;
inline constexpr Color on_accent = 0xff1a0f06;
inline constexpr Color accent_soft = 0xff3a271c;  // the current style's button
inline constexpr Color star = 0xffffc93c;
inline constexpr Color good = 0xff46d39a;
inline constexpr Color bad = 0xffff5f5f;
inline constexpr Color warn = 0xffffb84d;
inline constexpr Color playhead = 0xfff4f6fb;

// Drums, Bass, Music, Voice.
inline constexpr std::array<Color, STEM_COUNT> stems = {0xffff6b5e, 0xff4ea4ff, 0xffb07cff, 0xff42d3a5};

// By Section: intro, verse, hook, tail, outro.
inline constexpr std::array<Color, 5> sections = {0xff3b4254, 0xff2f5d6e, 0xff7a4326, 0xff5a3a2a, 0xff3b4254};
inline constexpr std::array<const char*, 5> section_names = {"Intro", "Verse", "Hook", "Tail", "Outro"};

}  // namespace korva::plugin::editor::theme
