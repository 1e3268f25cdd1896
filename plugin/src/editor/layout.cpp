#include "layout.hpp"

#include <algorithm>

namespace korva::plugin::editor {

namespace {

constexpr int MARGIN = 16;
constexpr int GAP = 12;
constexpr int PAD = 16;
constexpr int BEAT_CARD_WIDTH = 340;
constexpr int TOP_ROW_Y = 60;
constexpr int TOP_ROW_HEIGHT = 212;
constexpr int BOTTOM_ROW_HEIGHT = 140;
constexpr int LANE_LABEL_WIDTH = 56;

}  // namespace

Layout make_layout(int width, int height, int scale256, int min_width, int min_height) {
    Layout l;
    l.scale256 = std::max(scale256, 64);
    // Below the minimum the picture keeps its minimum layout and is cut off.
    const int W = std::max((width * 256) / l.scale256, min_width);
    const int H = std::max((height * 256) / l.scale256, min_height);
    l.logical_width = W;
    l.logical_height = H;

    l.header = l.rect(0, 0, W, 52);
    l.title = l.rect(MARGIN, 0, 360, 52);
    // Up to the window's edge: the text's last pixels may reach past its advance.
    l.status = l.rect(W - MARGIN - 460, 0, 460 + MARGIN, 52);

    // The beat: New beat between back and forward, the number below.
    const int bx = MARGIN, by = TOP_ROW_Y, bw = BEAT_CARD_WIDTH;
    l.beat_card = l.rect(bx, by, bw, TOP_ROW_HEIGHT);
    const int inner = bw - 2 * PAD;
    l.back = l.rect(bx + PAD, by + PAD, 44, 64);
    l.new_beat = l.rect(bx + PAD + 52, by + PAD, inner - 104, 64);
    l.forward = l.rect(bx + bw - PAD - 44, by + PAD, 44, 64);
    l.beat_label = l.rect(bx + PAD, by + 94, inner, 16);
    const int ry = by + 114;
    l.prev = l.rect(bx + PAD, ry, 44, 60);
    l.beat_field = l.rect(bx + PAD + 52, ry, inner - 156, 60);
    l.next = l.rect(bx + PAD + inner - 96, ry, 44, 60);
    l.star = l.rect(bx + PAD + inner - 44, ry, 44, 60);
    l.hint = l.rect(bx + PAD, ry + 64, inner, 20);

    // Sound: the styles, in one row when there is room, else in two, the first taking the odd one.
    const int rx = bx + bw + GAP, rw = W - rx - MARGIN;
    l.style_card = l.rect(rx, by, rw, 112);
    l.style_label = l.rect(rx + PAD, by + 10, rw - 2 * PAD, 18);
    const int kx = rx + rw - PAD - 22;
    l.key_next = l.rect(kx, by + 8, 22, 22);
    l.key_value = l.rect(kx - 96, by + 8, 96, 22);
    l.key_prev = l.rect(kx - 118, by + 8, 22, 22);
    l.key_label = l.rect(kx - 180, by + 8, 54, 22);
    const int sw = rw - 2 * PAD;
    constexpr int SG = 6, N = static_cast<int>(STYLE_COUNT), FIRST_ROW = (N + 1) / 2;
    if ((sw - (N - 1) * SG) / N >= 104) {
        const int bwid = (sw - (N - 1) * SG) / N;
        for (size_t i = 0; i < STYLE_COUNT; ++i)
            l.styles[i] = l.rect(rx + PAD + static_cast<int>(i) * (bwid + SG), by + 36, bwid, 60);
    } else {
        for (size_t i = 0; i < STYLE_COUNT; ++i) {
            const int row = static_cast<int>(i) < FIRST_ROW ? 0 : 1, count = row == 0 ? FIRST_ROW : N - FIRST_ROW,
                      col = static_cast<int>(i) - row * FIRST_ROW;
            const int x0 = rx + PAD + (sw + SG) * col / count, x1 = rx + PAD + (sw + SG) * (col + 1) / count - SG;
            l.styles[i] = l.rect(x0, by + 36 + row * 36, x1 - x0, 30);
        }
    }

    // The facts of the loop playing.
    const int fy = by + 112 + GAP, fh = TOP_ROW_HEIGHT - 112 - GAP;
    l.facts_card = l.rect(rx, fy, rw, fh);
    const std::array<int, 4> widths = {150, 80, 90, sw - 320};
    int cx = rx + PAD;
    for (size_t i = 0; i < 4; ++i) {
        l.fact_cells[i] = l.rect(cx, fy + 10, widths[i] - 8, 40);
        cx += widths[i];
    }
    l.chords_cell = l.rect(rx + PAD, fy + 54, sw, 28);

    // The loop as a picture: whatever height is left.
    const int sy = by + TOP_ROW_HEIGHT + GAP;
    const int sh = H - sy - GAP - BOTTOM_ROW_HEIGHT - MARGIN;
    l.strip_card = l.rect(MARGIN, sy, W - 2 * MARGIN, sh);
    const int x0 = MARGIN + 12 + LANE_LABEL_WIDTH, x1 = W - MARGIN - 12;
    l.bars_x0 = l.px(x0);
    l.bars_x1 = l.px(x1);
    l.sections_row = l.rect(x0, sy + 12, x1 - x0, 20);
    l.numbers_row = l.rect(x0, sy + 36, x1 - x0, 14);
    l.chords_row = l.rect(x0, sy + 52, x1 - x0, 16);
    const int ly0 = sy + 74, ly1 = sy + sh - 12;
    l.lanes_area = l.rect(x0, ly0, x1 - x0, ly1 - ly0);
    for (size_t s = 0; s < STEM_COUNT; ++s) {
        const int a = ly0 + (ly1 - ly0) * static_cast<int>(s) / 4, b = ly0 + (ly1 - ly0) * static_cast<int>(s + 1) / 4;
        l.lanes[s] = l.rect(x0, a, x1 - x0, b - a - 3);
        l.lane_labels[s] = l.rect(MARGIN + 12, a, LANE_LABEL_WIDTH - 6, b - a - 3);
    }

    // Levels and favourites side by side at the bottom.
    const int ty = sy + sh + GAP, half = (W - 2 * MARGIN - GAP) / 2;
    l.levels_card = l.rect(MARGIN, ty, half, BOTTOM_ROW_HEIGHT);
    l.levels_label = l.rect(MARGIN + PAD, ty + 10, half - 2 * PAD, 18);
    for (size_t s = 0; s < STEM_COUNT; ++s) {
        const int y = ty + 36 + 24 * static_cast<int>(s);
        l.fader_rows[s] = l.rect(MARGIN + PAD, y, half - 2 * PAD, 24);
        l.fader_tracks[s] = l.rect(MARGIN + PAD + 78, y, half - 2 * PAD - 78 - 80, 24);
        l.fader_values[s] = l.rect(MARGIN + half - PAD - 68, y, 68, 24);
    }
    const int fx = MARGIN + half + GAP, fw = W - MARGIN - fx;
    l.favourites_card = l.rect(fx, ty, fw, BOTTOM_ROW_HEIGHT);
    l.favourites_label = l.rect(fx + PAD, ty + 10, fw - 2 * PAD, 18);
    l.favourites_list = l.rect(fx + PAD - 6, ty + 36, fw - 2 * PAD + 12, 96);
    l.favourite_row_height = l.px(24);
    l.favourite_columns = fw >= 620 ? 3 : 2;
    return l;
}

}  // namespace korva::plugin::editor
