#include <gtest/gtest.h>

#include "korva/harmony.hpp"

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

TEST(Harmony, KeyNames) {
    for (uint8_t k = 0; k < KEY_COUNT; ++k) {
        EXPECT_EQ(key_name(MinorKey{k}), std::string(NOTE_NAMES[k]) + " minor");
        EXPECT_EQ(find_key(key_name(MinorKey{k})), MinorKey{k});
        EXPECT_EQ(key_text(transpose_for_key(MinorKey{k}, 0, 0)), key_name(MinorKey{k}));
    }
    // Only the names as written: other spellings are the caller's to accept.
    for (const char* text : {"c minor", "D# minor", "C", "Am", " C minor", "C minor ", "C major", ""})
        EXPECT_FALSE(find_key(text)) << text;
}

TEST(Harmony, TransposeForKeyIsNearestTheMiddle) {
    struct Case {
        uint8_t tonic;
        int32_t lo, hi, want;
    };
    const Case cases[] = {
        {11, 4, 7, 7},    // B minor lies in 4..7: the transpose the beat draws
        {8, 4, 7, 4},     // Ab minor, the range's low end
        {7, 4, 7, 3},     // G minor, just below
        {3, 4, 7, 11},    // Eb minor: 11 is 5.5 above the middle, -1 is 6.5 below
        {4, 4, 7, 0},     // E minor: 0 (5.5 below) against 12 (6.5 above)
        {2, 3, 5, -2},    // D minor: -2 and 10 both 6 from 4, the lower wins
        {10, -3, 2, -6},  // Bb minor below a range that starts below zero
        {9, -3, 2, 5},    // A minor: 5 is 5.5 above -0.5, -7 is 6.5 below
        {0, -1, 3, -4},   // C minor for a middle of 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(transpose_for_key(MinorKey{c.tonic}, c.lo, c.hi), c.want)
            << key_name(MinorKey{c.tonic}) << " in " << c.lo << ".." << c.hi;
}
