#include "font.hpp"

#include <cstring>
#include <string>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

extern "C" {
extern const unsigned char korva_font_regular_begin[];
extern const unsigned char korva_font_regular_end[];
extern const unsigned char korva_font_bold_begin[];
extern const unsigned char korva_font_bold_end[];
}

namespace korva::plugin::editor {

struct Fonts::Typeface {
    stbtt_fontinfo info{};
    int units_per_em = 2048;
};

Fonts::Fonts() {
    const unsigned char* data[2] = {korva_font_regular_begin, korva_font_bold_begin};
    for (int i = 0; i < 2; ++i) {
        faces_[i] = std::make_unique<Typeface>();
        stbtt_InitFont(&faces_[i]->info, data[i], stbtt_GetFontOffsetForIndex(data[i], 0));
        // The em in font units, from the head table.
        const unsigned char* head = data[i] + stbtt__find_table(const_cast<unsigned char*>(data[i]), 0, "head");
        faces_[i]->units_per_em = (head[18] << 8) | head[19];
    }
}

Fonts::~Fonts() = default;

char32_t next_codepoint(std::string_view text, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b = byte(pos++);
    if (b < 0x80) return b;
    int extra = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : -1;
    if (extra < 0) return 0xfffd;
    char32_t cp = b & (0x3f >> extra);
    for (; extra > 0; --extra) {
        if (pos >= text.size() || (byte(pos) & 0xc0) != 0x80) return 0xfffd;
        cp = (cp << 6) | (byte(pos++) & 0x3f);
    }
    return cp;
}

const Fonts::Glyph& Fonts::glyph(Face face, int size, char32_t codepoint) {
    const uint64_t key = (static_cast<uint64_t>(face) << 56) | (static_cast<uint64_t>(size) << 32) | codepoint;
    auto found = glyphs_.find(key);
    if (found != glyphs_.end()) return found->second;
    Typeface& tf = *faces_[static_cast<int>(face)];
    Glyph g;
    g.index = stbtt_FindGlyphIndex(&tf.info, static_cast<int>(codepoint));
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&tf.info, g.index, &advance, &bearing);
    g.advance_units = advance;
    const float scale = static_cast<float>(size) / static_cast<float>(tf.units_per_em);
    int x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&tf.info, g.index, scale, scale, &g.x0, &g.y0, &x1, &y1);
    g.w = x1 - g.x0;
    g.h = y1 - g.y0;
    if (g.w > 0 && g.h > 0) {
        g.coverage.resize(static_cast<size_t>(g.w) * static_cast<size_t>(g.h));
        stbtt_MakeGlyphBitmap(&tf.info, g.coverage.data(), g.w, g.h, g.w, scale, scale, g.index);
    }
    return glyphs_.emplace(key, std::move(g)).first->second;
}

namespace {

// Font units to whole pixels at a pixel size, rounded, in integers.
int units_to_px(int units, int size, int units_per_em) {
    const int64_t n = static_cast<int64_t>(units) * size * 2;
    const int64_t d = 2 * static_cast<int64_t>(units_per_em);
    return static_cast<int>(n >= 0 ? (n + units_per_em) / d : -((-n + units_per_em) / d));
}

}  // namespace

int Fonts::width(Face face, int size, std::string_view text) {
    const Typeface& tf = *faces_[static_cast<int>(face)];
    int pen = 0, previous = 0;
    for (size_t pos = 0; pos < text.size();) {
        const Glyph& g = glyph(face, size, next_codepoint(text, pos));
        if (previous) pen += stbtt_GetGlyphKernAdvance(&tf.info, previous, g.index);
        pen += g.advance_units;
        previous = g.index;
    }
    return units_to_px(pen, size, tf.units_per_em);
}

int Fonts::draw(Canvas& canvas, Face face, int size, int x, int y, std::string_view text, Color color) {
    const Typeface& tf = *faces_[static_cast<int>(face)];
    const Rect& clip = canvas.clip();
    int pen = 0, previous = 0;
    for (size_t pos = 0; pos < text.size();) {
        const Glyph& g = glyph(face, size, next_codepoint(text, pos));
        if (previous) pen += stbtt_GetGlyphKernAdvance(&tf.info, previous, g.index);
        previous = g.index;
        const int gx = x + units_to_px(pen, size, tf.units_per_em) + g.x0, gy = y + g.y0;
        pen += g.advance_units;
        const Rect box = intersect({gx, gy, g.w, g.h}, clip);
        if (empty(box)) continue;
        for (int row = box.y; row < box.y + box.h; ++row) {
            const uint8_t* src = g.coverage.data() + static_cast<size_t>((row - gy) * g.w + (box.x - gx));
            for (int col = 0; col < box.w; ++col)
                if (src[col]) canvas.blend(box.x + col, row, color, src[col]);
        }
    }
    return units_to_px(pen, size, tf.units_per_em);
}

int Fonts::cap_height(Face face, int size) { return -glyph(face, size, U'H').y0; }

std::string Fonts::fit(Face face, int size, std::string_view text, int max_width) {
    if (width(face, size, text) <= max_width) return std::string(text);
    std::string cut(text);
    while (!cut.empty()) {
        // Drop the last code point (and any space before the ellipsis).
        size_t end = cut.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xc0) == 0x80) --end;
        cut.resize(end);
        while (!cut.empty() && cut.back() == ' ') cut.pop_back();
        if (width(face, size, cut + "\xe2\x80\xa6") <= max_width) return cut + "\xe2\x80\xa6";
    }
    return {};
}

}  // namespace korva::plugin::editor
