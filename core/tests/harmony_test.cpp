#include <gtest/gtest.h>

#include "harmony.hpp"

using namespace korva;

TEST(Harmony, ChordLabels) {
    EXPECT_EQ(chord_label(0, 0), "Em7");
    EXPECT_EQ(chord_label(1, 2), "Amaj7");
    EXPECT_EQ(chord_label(5, -4), "Bb7");
    EXPECT_EQ(chord_label(3, 12), chord_label(3, 0));
    EXPECT_EQ(chord_suffix("Gmaj7"), "maj7");
    EXPECT_EQ(chord_text({0, 2, 4, 5}, 0), "Em7 \xC2\xB7 Am7 \xC2\xB7 Cmaj7 \xC2\xB7 D7");
}

TEST(Harmony, VoiceBarExamples) {
    const Voicing start = {64, 67, 71};
    EXPECT_EQ(voice_bar(start, 1, 0), (Voicing{62, 67, 71}));
    // Fallback keeps row order, then the next bar leads from that list.
    EXPECT_EQ(voice_bar(start, 1, 3), (Voicing{70, 74, 65}));
}

TEST(Harmony, LeadVoicesTies) {
    // 66 is midway between 60 and 72: the lower octave wins.
    EXPECT_EQ(lead_voices({66}, {60}), (std::vector<float>{60}));
    // Two targets equally near: the first in the row wins.
    EXPECT_EQ(lead_voices({65}, {67, 63}), (std::vector<float>{67}));
}

TEST(Harmony, MeanAboveAndLowEntry) {
    struct Case {
        Voicing previous, want;
    };
    const Case cases[] = {
        {{84, 88, 91}, {71, 76, 79}},  // led 83, 88, 91: mean above 73, one octave down
        {{40, 43, 47}, {52, 55, 59}},  // led 40, 43, 47: first entry below 55, one octave up
        {{60, 80, 82}, {59, 79, 83}},  // led 59, 79, 83: down for the mean, then up again for 47
    };
    for (const Case& c : cases) EXPECT_EQ(voice_bar(c.previous, 0, 0), c.want) << c.previous[0];
}
