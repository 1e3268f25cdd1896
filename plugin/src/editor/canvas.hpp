#pragma once
// Drawing into a 0xAARRGGBB pixel buffer, everything in integers so that the
// same calls give the same pixels on every build. Every call is clipped to
// the canvas's clip rectangle, which is how a partial redraw touches only
// what changed.
#include <cstdint>
#include <span>
#include <vector>

#include "geometry.hpp"

namespace korva::plugin::editor {

using Color = uint32_t;  // 0xAARRGGBB; alpha 255 is opaque

constexpr Color with_alpha(Color c, unsigned alpha) { return (c & 0x00ffffffu) | (alpha << 24); }
// c1 towards c2 by t/256, alpha included.
Color mix(Color c1, Color c2, unsigned t);

// A point in 1/16 pixel units, for shapes that need more than whole pixels.
struct Point16 {
    int x, y;
};

class Canvas {
public:
    void resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    const uint32_t* pixels() const { return pixels_.data(); }
    uint32_t* row(int y) { return pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_); }

    void set_clip(const Rect& clip) { clip_ = intersect(clip, {0, 0, width_, height_}); }
    const Rect& clip() const { return clip_; }
    bool visible(const Rect& r) const { return overlaps(r, clip_); }

    void fill(const Rect& r, Color c);
    // A rectangle with rounded corners, the corners' edge smoothed.
    void fill_round(const Rect& r, int radius, Color c);
    // A rounded frame of the given width around (inside) r.
    void frame_round(const Rect& r, int radius, int width, Color c);
    // A closed polygon (non-zero winding), smoothed by 4 x 4 samples a pixel.
    void fill_polygon(std::span<const Point16> points, Color c);
    // Blends c into one pixel at coverage 0..255 (clip checked by the caller).
    void blend(int x, int y, Color c, unsigned coverage) {
        uint32_t& d = pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
        d = blend_over(d, c, coverage);
    }
    static uint32_t blend_over(uint32_t dst, Color c, unsigned coverage);

private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
    Rect clip_{0, 0, 0, 0};
    std::vector<std::vector<uint8_t>> corner_masks_;  // by radius: coverage of one corner
    const std::vector<uint8_t>& corner_mask(int radius);
};

}  // namespace korva::plugin::editor
