#include "styles.hpp"

#include "scores/scores.hpp"

namespace korva {

namespace {
// Builds a kick pattern from a plain list, so that a STYLES row need not state the number of steps
// by hand. kp({0, 3, 16, 19}) stores those four values in that order and leaves count at 4.
// Nothing is sorted or dropped: a duplicate would be stored twice, and an empty list leaves count
// as it started.
constexpr KickPattern kp(std::initializer_list<float> s) {
    KickPattern p;
    // Here count is both the next free slot and the length so far, so it must be 0 in a fresh
    // KickPattern. The list's length is not checked against the room in steps, so a longer pattern
    // needs that array to be large enough first; the longest one below has eight values.
    for (float v : s) p.steps[p.count++] = v;
    return p;
}
}  // namespace

// The progressions lists in STYLES hold row numbers of this table, 0 to 9. The first style's {0,
// 1, 2, 5, 8} therefore offers {4, 3, 0, 1} first and {4, 1, 5, 0} last. Add new rows at the end,
// since inserting one would shift the rows that later numbers pick. A reader must also stop at
// progression_count: the industrial style lists only 6 and 9, and a slot left out of such a list
// is filled with 0, which is itself a valid row.
const std::array<std::array<uint8_t, 4>, 10> PROGRESSIONS = {{
    {4, 3, 0, 1}, {1, 0, 4, 5}, {2, 5, 1, 0}, {0, 4, 1, 5}, {4, 5, 0, 0},
    {1, 3, 4, 5}, {0, 0, 4, 3}, {2, 0, 4, 3}, {4, 1, 5, 0}, {0, 5, 4, 5},
}};

// clang-format off
const std::array<StyleRow, STYLE_COUNT> STYLES = {{
    {StyleId::soul, "soul", "Soul School", 83, 91, 4, 7, 0.57f, 0.55f,
     {0, 1, 2, 5, 8}, 5, true,
     {kp({0, 7, 10, 16, 26}), kp({0, 3, 10, 16, 23, 26}), kp({0, 10, 11, 16, 19, 26}), kp({0, 6, 10, 16, 22, 27})}, 4,
     {KickVoice::kick, 0.12f, 1.0f, false, false, false, true, Percussion::hats, true},
     {true, 1.5f, 0.8f, 1.0f, 700.0f, false, false},
     {12000, 2.0f, 1.6f, 130, 7000, 0.0f, 1.8f, 0.3f, {-16.5f, -19.5f, -23.0f, -19.5f}, 1.5f, 0.4f},
     scores::soul},
    {StyleId::orchestra, "orchestra", "Orchestra", 84, 97, 3, 5, 0.55f, 0.6f,
     {0, 1, 5, 8, 3}, 5, true,
     {kp({0, 8, 10, 16, 22, 26}), kp({0, 3, 8, 16, 19, 26}), kp({0, 10, 16, 18, 26})}, 3,
     {KickVoice::kick, 0.12f, 0.0f, false, false, false, true, Percussion::hats, true},
     {true, 1.5f, 0.8f, 1.0f, 1400.0f, false, false},
     {18000, 1.5f, 1.6f, 130, 16000, 0.0f, 0.0f, 0.3f, {-17.0f, -20.0f, -20.0f, -24.0f}, 1.5f, 0.4f},
     scores::orchestra},
    {StyleId::stadium, "stadium", "Stadium", 83, 102, 1, 4, 0.51f, 0.6f,
     {4, 3, 8, 9}, 4, true,
     {kp({0, 4, 8, 12, 16, 20, 24, 28}), kp({0, 3, 6, 10, 16, 19, 22, 26}), kp({0, 8, 11, 16, 24, 27})}, 3,
     {KickVoice::kick, 0.12f, 0.0f, false, true, false, false, Percussion::hats, true},
     {true, 0.8f, 0.8f, 0.7f, 900.0f, true, false},
     {18000, 1.5f, 1.6f, 130, 16000, 0.0f, 0.0f, 0.5f, {-17.0f, -19.0f, -20.0f, -24.0f}, 1.5f, 0.4f},
     scores::stadium},
    {StyleId::cold, "cold", "Cold 808", 86, 112, 0, 3, 0.5f, 0.8f,
     {6, 4, 9, 7}, 4, false,
     {kp({0, 3, 16, 19}), kp({0, 6, 16, 22, 25}), kp({0, 3, 6, 16, 22})}, 3,
     {KickVoice::boom_sub, 0.55f, -4.0f, false, false, false, false, Percussion::timp_figure, false},
     {false, 0, 0, 0, 0, false, false},
     {18000, 1.5f, 1.6f, 130, 16000, 0.0f, 0.0f, 0.2f, {-21.0f, -16.5f, -23.0f, -23.0f}, 3.2f, 0.35f},
     scores::cold},
    {StyleId::maximal, "maximal", "Maximal", 78, 94, 0, 3, 0.53f, 0.9f,
     {3, 9, 7, 4}, 4, true,
     {kp({0, 2, 10, 16, 18, 25, 26}), kp({0, 7, 8, 16, 23, 26}), kp({0, 10, 13, 16, 26, 29})}, 3,
     {KickVoice::kick, 0.35f, 0.0f, false, false, false, true, Percussion::hats, true},
     {true, 1.4f, 1.4f, 1.0f, 2200.0f, false, false},
     {18000, 2.4f, 1.6f, 130, 16000, 0.0f, 0.0f, 0.3f, {-16.0f, -19.0f, -20.0f, -22.0f}, 2.6f, 0.45f},
     scores::maximal},
    {StyleId::industrial, "industrial", "Industrial", 75, 109, -3, 2, 0.5f, 0.9f,
     {6, 9}, 2, false,
     {kp({0, 3, 6, 16, 19, 22}), kp({0, 6, 12, 16, 22}), kp({0, 1, 10, 16, 17, 26})}, 3,
     {KickVoice::kick_sub, 0.05f, 0.0f, false, false, true, false, Percussion::hook_hats, true},
     {false, 0, 0, 0, 0, false, false},
     {18000, 4.0f, 3.0f, 40, 16000, 5.0f, 1.8f, 0.3f, {-16.5f, -17.5f, -20.0f, -21.0f}, 0.8f, 0.6f},
     scores::industrial},
    {StyleId::gospel, "gospel", "Gospel", 74, 98, -1, 3, 0.54f, 1.0f,
     {1, 5, 8, 2}, 4, true,
     {kp({0, 10, 16, 26}), kp({0, 7, 10, 16, 23, 26}), kp({0, 11, 16, 22, 26})}, 3,
     {KickVoice::kick, 0.3f, 0.0f, true, true, false, true, Percussion::hats, true},
     {true, 1.5f, 0.8f, 1.0f, 1400.0f, false, true},
     {18000, 1.5f, 1.6f, 130, 16000, 0.0f, 0.0f, 0.2f, {-18.5f, -19.5f, -20.5f, -20.5f}, 2.6f, 0.45f},
     scores::gospel},
}};
// clang-format on

const StyleRow& style_row(uint64_t style) { return STYLES[style % STYLE_COUNT]; }

// Returns the row's position in STYLES, ready for style_row, or nullopt when nothing matches.
// Unlike style_row it does not wrap: with the seven rows above, "9" finds nothing here, while
// style_row(9) gives row 2, since 9 mod 7 is 2.
std::optional<size_t> find_style(std::string_view text) {
    // Names are compared whole and with case, so "cold" and "Cold 808" both give 3, but "Cold"
    // alone gives nothing. The lowest matching row wins, so a text repeated in a later row could
    // never reach that row.
    for (size_t i = 0; i < STYLE_COUNT; ++i)
        if (text == STYLES[i].text_id || text == STYLES[i].display_name) return i;
    // A single digit counts as the position itself: "6" gives 6, the gospel row. Names are tried
    // first, so a text_id of one digit would take precedence over the position. The length test
    // keeps out "06" and "12", and it also guards text[0] when the text is empty. The upper bound
    // stays within the digits only while STYLE_COUNT is at most 10; beyond that, the characters
    // after '9' would be accepted too.
    if (text.size() == 1 && text[0] >= '0' && text[0] < char('0' + STYLE_COUNT))
        return static_cast<size_t>(text[0] - '0');
    // Empty text ends here as well, because no row has an empty name. Callers must check for a
    // value before they use the index.
    return std::nullopt;
}

}  // namespace korva
