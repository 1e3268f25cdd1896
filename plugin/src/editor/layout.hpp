#pragma once
// Where everything sits, in physical pixels, for a window size and content
// scale. Laid out in logical pixels and scaled as a whole, so that a window
// at scale 2 is the same picture as at scale 1, twice as fine.
#include <array>

#include "editor_context.hpp"
#include "geometry.hpp"
#include "korva/styles.hpp"

namespace korva::plugin::editor {

struct Layout {
    int scale256 = 256;  // content scale in 1/256
    int logical_width = 0, logical_height = 0;

    Rect header, title, status;

    Rect beat_card, back, new_beat, forward, beat_label, prev, beat_field, next, star, hint;

    Rect style_card, style_label;
    Rect key_label, key_prev, key_value, key_next;  // the "Key" stepper, top right of the card
    std::array<Rect, STYLE_COUNT> styles{};

    Rect facts_card;
    std::array<Rect, 4> fact_cells{};  // style, beat, tempo, key
    Rect chords_cell;

    Rect strip_card, sections_row, numbers_row, chords_row, lanes_area;
    std::array<Rect, STEM_COUNT> lanes{};        // the envelopes' lanes, bars area only
    std::array<Rect, STEM_COUNT> lane_labels{};  // the stem names left of them
    int bars_x0 = 0, bars_x1 = 0;                // the 24 bars span this

    Rect levels_card, levels_label;
    std::array<Rect, STEM_COUNT> fader_rows{}, fader_tracks{}, fader_values{};

    Rect favourites_card, favourites_label, favourites_list;
    int favourite_row_height = 0, favourite_columns = 2;

    // Logical length to physical, rounded.
    int px(int logical) const { return (logical * scale256 + 128) >> 8; }
    // A logical rectangle to physical; neighbours stay neighbours.
    Rect rect(int x, int y, int w, int h) const { return {px(x), px(y), px(x + w) - px(x), px(y + h) - px(y)}; }
    int bar_x(size_t bar) const {
        return bars_x0 + static_cast<int>((static_cast<int64_t>(bars_x1 - bars_x0) * static_cast<int64_t>(bar)) /
                                          static_cast<int64_t>(LOOP_BARS));
    }
};

Layout make_layout(int width, int height, int scale256, int min_width, int min_height);

}  // namespace korva::plugin::editor
