#include "voice_arrangements.hpp"

#include <array>
#include <cstdlib>

namespace korva {

namespace {

constexpr Bars NOT_VERSE = ~VERSE;
constexpr Bars NOT_HOOK = ~HOOK;
constexpr Bars INTRO_OR_HOOK = INTRO | HOOK;
constexpr Bars THIRD_OF_FOUR = Bars::every(4, 2);
constexpr Bars FOURTH_OF_FOUR = Bars::every(4, 3);

constexpr std::nullopt_t BAR_START = std::nullopt;

// Two chops a bar: a long one on the downbeat and a shorter answer on step
// 10; every fourth bar the answer stutters on steps 12, 13 and 14.
constexpr std::array<VoiceCall, 5> SOUL = {{
    {ALL_BARS, ChopCall{ChopPick::bar, 0, BAR_START, 2.3f, 0.85f, 0.0f, 0.12f, 6500.0f}},
    {ALL_BARS, ChopCall{ChopPick::next_bar, 0, 10.0f, 1.4f, 0.75f, 0.1f, 0.12f, 6500.0f}},
    {FOURTH_OF_FOUR, ChopCall{ChopPick::next_bar, 0, 12.0f, 0.22f, 0.7f, -0.1f, 0.1f, 6500.0f}},
    {FOURTH_OF_FOUR, ChopCall{ChopPick::next_bar, 0, 13.0f, 0.22f, 0.7f, -0.1f, 0.1f, 6500.0f}},
    {FOURTH_OF_FOUR, ChopCall{ChopPick::next_bar, 0, 14.0f, 0.22f, 0.7f, -0.1f, 0.1f, 6500.0f}},
}};

// Voice only in the intro and the hook: a long chop every other bar under a
// quiet choir.
constexpr std::array<VoiceCall, 2> ORCHESTRA = {{
    {INTRO_OR_HOOK & EVEN_BARS, ChopCall{ChopPick::half_bar, 0, BAR_START, 3.6f, 0.8f, 0.0f, 0.2f, 9000.0f}},
    {INTRO_OR_HOOK, OohCall{0.1f, 0.0f, 0.3f}},
}};

// The hook doubles each bar's chop an octave up ahead of the plain one;
// elsewhere the first chop answers on beat three of every fourth bar.
constexpr std::array<VoiceCall, 3> STADIUM = {{
    {HOOK, ChopCall{ChopPick::bar, 1, BAR_START, 1.5f, 0.55f, 0.0f, 0.25f, 9000.0f}},
    {HOOK, ChopCall{ChopPick::bar, 0, 8.0f, 2.0f, 0.6f, 0.0f, 0.2f, 9000.0f}},
    {NOT_HOOK & THIRD_OF_FOUR, ChopCall{ChopPick::first_entry, 0, 8.0f, 2.0f, 0.5f, 0.0f, 0.4f, 5000.0f}},
}};

// A choir in every bar, louder in the hook; long dark chops every other bar
// outside the verse.
constexpr std::array<VoiceCall, 3> COLD = {{
    {HOOK, OohCall{0.17f, 0.0f, 0.6f}},
    {NOT_HOOK, OohCall{0.07f, 0.0f, 0.6f}},
    {NOT_VERSE & EVEN_BARS, ChopCall{ChopPick::half_bar, 0, BAR_START, 4.0f, 0.6f, 0.0f, 0.5f, 6000.0f}},
}};

// A two-octave choir in the intro and hook; chops on beat three of the odd
// verse bars.
constexpr std::array<VoiceCall, 3> MAXIMAL = {{
    {INTRO_OR_HOOK, OohCall{0.2f, 0.0f, 0.4f}},
    {INTRO_OR_HOOK, OohCall{0.1f, 12.0f, 0.4f}},
    {VERSE & ODD_BARS, ChopCall{ChopPick::half_bar, 0, 8.0f, 2.0f, 0.6f, 0.1f, 0.4f, 4500.0f}},
}};

// A four-hit stutter thrown left and right, the last hit an octave down;
// outside intro and hook a low second chop closes every fourth bar.
constexpr std::array<VoiceCall, 5> INDUSTRIAL = {{
    {INTRO_OR_HOOK, ChopCall{ChopPick::half_bar, 0, 0.0f, 0.5f, 0.8f, -0.3f, 0.05f, 12000.0f}},
    {INTRO_OR_HOOK, ChopCall{ChopPick::half_bar, 0, 3.0f, 0.5f, 0.8f, 0.3f, 0.05f, 12000.0f}},
    {INTRO_OR_HOOK, ChopCall{ChopPick::half_bar, 0, 6.0f, 0.5f, 0.8f, -0.3f, 0.05f, 12000.0f}},
    {INTRO_OR_HOOK, ChopCall{ChopPick::half_bar, -1, 12.0f, 0.5f, 0.8f, 0.3f, 0.05f, 12000.0f}},
    {~INTRO_OR_HOOK & FOURTH_OF_FOUR, ChopCall{ChopPick::second_entry, -1, 8.0f, 2.0f, 0.8f, 0.0f, 0.3f, 5000.0f}},
}};

// A choir in every bar; in the hook it is louder and doubled an octave up.
// A long chop every other bar, quieter in the verse.
constexpr std::array<VoiceCall, 5> GOSPEL = {{
    {HOOK, OohCall{0.22f, 0.0f, 0.45f}},
    {HOOK, OohCall{0.1f, 12.0f, 0.45f}},
    {NOT_HOOK, OohCall{0.1f, 0.0f, 0.45f}},
    {VERSE & EVEN_BARS, ChopCall{ChopPick::half_bar, 0, BAR_START, 3.8f, 0.45f, 0.0f, 0.3f, 9000.0f}},
    {NOT_VERSE & EVEN_BARS, ChopCall{ChopPick::half_bar, 0, BAR_START, 3.8f, 0.7f, 0.0f, 0.3f, 9000.0f}},
}};

// In the order of StyleId.
constexpr std::array<VoiceArrangement, STYLE_COUNT> ARRANGEMENTS = {{
    {SOUL, 0.4f},
    {ORCHESTRA},
    {STADIUM},
    {COLD},
    {MAXIMAL},
    {INDUSTRIAL},
    {GOSPEL},
}};

}  // namespace

const VoiceArrangement& voice_arrangement(StyleId style) {
    const auto i = static_cast<size_t>(style);
    if (i >= ARRANGEMENTS.size()) std::abort();
    return ARRANGEMENTS[i];
}

}  // namespace korva
