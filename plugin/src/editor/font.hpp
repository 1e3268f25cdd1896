#pragma once
// Text in the editor's typeface (Inter, built into the module). Glyphs are
// rasterised once per size and kept; every glyph sits on a whole pixel so
// that a text draws the same pixels wherever it is.
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "canvas.hpp"

namespace korva::plugin::editor {

enum class Face : uint8_t { regular, bold };

class Fonts {
public:
    Fonts();
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // Width in pixels of a UTF-8 text at a pixel size (the font's em).
    int width(Face face, int size, std::string_view text);
    // Draws a text with its baseline at y, starting at x; returns the width.
    int draw(Canvas& canvas, Face face, int size, int x, int y, std::string_view text, Color color);
    // Height above and below the baseline of the capital letters and the
    // descenders, in pixels.
    int cap_height(Face face, int size);
    // The longest start of text (with "…" added when cut) that fits in width.
    std::string fit(Face face, int size, std::string_view text, int width);

private:
    struct Glyph {
        int advance_units = 0;  // font units
        int x0 = 0, y0 = 0, w = 0, h = 0;
        std::vector<uint8_t> coverage;
        int index = 0;
    };
    struct Typeface;
    const Glyph& glyph(Face face, int size, char32_t codepoint);
    int kern_px(Face face, int size, const Glyph& left, const Glyph& right);
    std::unique_ptr<Typeface> faces_[2];
    std::unordered_map<uint64_t, Glyph> glyphs_;
};

// The next code point of a UTF-8 text (U+FFFD for a broken sequence).
char32_t next_codepoint(std::string_view text, size_t& pos);

}  // namespace korva::plugin::editor
