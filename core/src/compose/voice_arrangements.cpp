#include "compose/voice_arrangements.hpp"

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
    {ALL_BARS, ChopCall{.pick = ChopPick::bar, .octave = 0, .step = BAR_START, .beats = 2.3f, .gain = 0.85f, .pan = 0.0f, .send = 0.12f, .cutoff_hz = 6500.0f}},
    {ALL_BARS, ChopCall{.pick = ChopPick::next_bar, .octave = 0, .step = 10.0f, .beats = 1.4f, .gain = 0.75f, .pan = 0.1f, .send = 0.12f, .cutoff_hz = 6500.0f}},
    {FOURTH_OF_FOUR, ChopCall{.pick = ChopPick::next_bar, .octave = 0, .step = 12.0f, .beats = 0.22f, .gain = 0.7f, .pan = -0.1f, .send = 0.1f, .cutoff_hz = 6500.0f}},
    {FOURTH_OF_FOUR, ChopCall{.pick = ChopPick::next_bar, .octave = 0, .step = 13.0f, .beats = 0.22f, .gain = 0.7f, .pan = -0.1f, .send = 0.1f, .cutoff_hz = 6500.0f}},
    {FOURTH_OF_FOUR, ChopCall{.pick = ChopPick::next_bar, .octave = 0, .step = 14.0f, .beats = 0.22f, .gain = 0.7f, .pan = -0.1f, .send = 0.1f, .cutoff_hz = 6500.0f}},
}};

// Voice only in the intro and the hook: a long chop every other bar under a
// quiet choir.
constexpr std::array<VoiceCall, 2> ORCHESTRA = {{
    {INTRO_OR_HOOK & EVEN_BARS, ChopCall{.pick = ChopPick::half_bar, .octave = 0, .step = BAR_START, .beats = 3.6f, .gain = 0.8f, .pan = 0.0f, .send = 0.2f, .cutoff_hz = 9000.0f}},
    {INTRO_OR_HOOK, OohCall{.level = 0.1f, .shift = 0.0f, .send = 0.3f}},
}};

// The hook doubles each bar's chop an octave up ahead of the plain one;
// elsewhere the first chop answers on beat three of every fourth bar.
constexpr std::array<VoiceCall, 3> STADIUM = {{
    {HOOK, ChopCall{.pick = ChopPick::bar, .octave = 1, .step = BAR_START, .beats = 1.5f, .gain = 0.55f, .pan = 0.0f, .send = 0.25f, .cutoff_hz = 9000.0f}},
    {HOOK, ChopCall{.pick = ChopPick::bar, .octave = 0, .step = 8.0f, .beats = 2.0f, .gain = 0.6f, .pan = 0.0f, .send = 0.2f, .cutoff_hz = 9000.0f}},
    {NOT_HOOK & THIRD_OF_FOUR, ChopCall{.pick = ChopPick::first_entry, .octave = 0, .step = 8.0f, .beats = 2.0f, .gain = 0.5f, .pan = 0.0f, .send = 0.4f, .cutoff_hz = 5000.0f}},
}};

// A choir in every bar, louder in the hook; long dark chops every other bar
// outside the verse.
constexpr std::array<VoiceCall, 3> COLD = {{
    {HOOK, OohCall{.level = 0.17f, .shift = 0.0f, .send = 0.6f}},
    {NOT_HOOK, OohCall{.level = 0.07f, .shift = 0.0f, .send = 0.6f}},
    {NOT_VERSE & EVEN_BARS, ChopCall{.pick = ChopPick::half_bar, .octave = 0, .step = BAR_START, .beats = 4.0f, .gain = 0.6f, .pan = 0.0f, .send = 0.5f, .cutoff_hz = 6000.0f}},
}};

// A two-octave choir in the intro and hook; chops on beat three of the odd
// verse bars.
constexpr std::array<VoiceCall, 3> MAXIMAL = {{
    {INTRO_OR_HOOK, OohCall{.level = 0.2f, .shift = 0.0f, .send = 0.4f}},
    {INTRO_OR_HOOK, OohCall{.level = 0.1f, .shift = 12.0f, .send = 0.4f}},
    {VERSE & ODD_BARS, ChopCall{.pick = ChopPick::half_bar, .octave = 0, .step = 8.0f, .beats = 2.0f, .gain = 0.6f, .pan = 0.1f, .send = 0.4f, .cutoff_hz = 4500.0f}},
}};

// A four-hit stutter thrown left and right, the last hit an octave down;
// outside intro and hook a low second chop closes every fourth bar.
constexpr std::array<VoiceCall, 5> INDUSTRIAL = {{
    {INTRO_OR_HOOK, ChopCall{.pick = ChopPick::half_bar, .octave = 0, .step = 0.0f, .beats = 0.5f, .gain = 0.8f, .pan = -0.3f, .send = 0.05f, .cutoff_hz = 12000.0f}},
    {INTRO_OR_HOOK, ChopCall{.pick = ChopPick::half_bar, .octave = 0, .step = 3.0f, .beats = 0.5f, .gain = 0.8f, .pan = 0.3f, .send = 0.05f, .cutoff_hz = 12000.0f}},
    {INTRO_OR_HOOK, ChopCall{.pick = ChopPick::half_bar, .octave = 0, .step = 6.0f, .beats = 0.5f, .gain = 0.8f, .pan = -0.3f, .send = 0.05f, .cutoff_hz = 12000.0f}},
    {INTRO_OR_HOOK, ChopCall{.pick = ChopPick::half_bar, .octave = -1, .step = 12.0f, .beats = 0.5f, .gain = 0.8f, .pan = 0.3f, .send = 0.05f, .cutoff_hz = 12000.0f}},
    {~INTRO_OR_HOOK & FOURTH_OF_FOUR, ChopCall{.pick = ChopPick::second_entry, .octave = -1, .step = 8.0f, .beats = 2.0f, .gain = 0.8f, .pan = 0.0f, .send = 0.3f, .cutoff_hz = 5000.0f}},
}};

// A choir in every bar; in the hook it is louder and doubled an octave up.
// A long chop every other bar, quieter in the verse.
constexpr std::array<VoiceCall, 5> GOSPEL = {{
    {HOOK, OohCall{.level = 0.22f, .shift = 0.0f, .send = 0.45f}},
    {HOOK, OohCall{.level = 0.1f, .shift = 12.0f, .send = 0.45f}},
    {NOT_HOOK, OohCall{.level = 0.1f, .shift = 0.0f, .send = 0.45f}},
    {VERSE & EVEN_BARS, ChopCall{.pick = ChopPick::half_bar, .octave = 0, .step = BAR_START, .beats = 3.8f, .gain = 0.45f, .pan = 0.0f, .send = 0.3f, .cutoff_hz = 9000.0f}},
    {NOT_VERSE & EVEN_BARS, ChopCall{.pick = ChopPick::half_bar, .octave = 0, .step = BAR_START, .beats = 3.8f, .gain = 0.7f, .pan = 0.0f, .send = 0.3f, .cutoff_hz = 9000.0f}},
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
