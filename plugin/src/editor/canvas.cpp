#include "canvas.hpp"

#include <algorithm>

namespace korva::plugin::editor {

namespace {

unsigned channel(uint32_t c, int shift) { return (c >> shift) & 0xffu; }

}  // namespace

Color mix(Color c1, Color c2, unsigned t) {
    Color out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned a = channel(c1, shift), b = channel(c2, shift);
        const unsigned v = (a * (256 - t) + b * t + 128) >> 8;
        out |= std::min(v, 255u) << shift;
    }
    return out;
}

uint32_t Canvas::blend_over(uint32_t dst, Color c, unsigned coverage) {
    const unsigned a = (channel(c, 24) * coverage + 127) / 255;
    if (a == 0) return dst;
    if (a == 255) return c | 0xff000000u;
    uint32_t out = 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const unsigned s = channel(c, shift), d = channel(dst, shift);
        out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

void Canvas::resize(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0xff000000u);
    clip_ = {0, 0, width_, height_};
}

void Canvas::fill(const Rect& r, Color c) {
    const Rect a = intersect(r, clip_);
    if (empty(a)) return;
    const bool opaque = (c >> 24) == 255;
    for (int y = a.y; y < a.y + a.h; ++y) {
        uint32_t* p = row(y) + a.x;
        if (opaque) {
            std::fill(p, p + a.w, c);
        } else {
            for (int x = 0; x < a.w; ++x) p[x] = blend_over(p[x], c, 255);
        }
    }
}

// Coverage of the pixels of one rounded corner, 4 x 4 samples each; row-major
// from the corner's outer edge.
const std::vector<uint8_t>& Canvas::corner_mask(int radius) {
    if (corner_masks_.size() <= static_cast<size_t>(radius)) corner_masks_.resize(static_cast<size_t>(radius) + 1);
    std::vector<uint8_t>& mask = corner_masks_[static_cast<size_t>(radius)];
    if (!mask.empty() || radius == 0) return mask;
    mask.resize(static_cast<size_t>(radius) * static_cast<size_t>(radius));
    const int r8 = radius * 8;
    for (int j = 0; j < radius; ++j)
        for (int i = 0; i < radius; ++i) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const int dx = r8 - (i * 8 + 1 + 2 * sx), dy = r8 - (j * 8 + 1 + 2 * sy);
                    if (dx <= 0 || dy <= 0 || dx * dx + dy * dy <= r8 * r8) ++inside;
                }
            mask[static_cast<size_t>(j * radius + i)] = static_cast<uint8_t>((inside * 255 + 8) / 16);
        }
    return mask;
}

namespace {

// Coverage of pixel (x, y) by a rounded rectangle, 0..255.
unsigned round_coverage(const Rect& r, int radius, const std::vector<uint8_t>& mask, int x, int y) {
    if (!contains(r, x, y)) return 0;
    if (radius == 0) return 255;
    const int cx = x - r.x, cy = y - r.y;
    const int lx = cx < radius ? cx : (cx >= r.w - radius ? r.w - 1 - cx : -1);
    const int ly = cy < radius ? cy : (cy >= r.h - radius ? r.h - 1 - cy : -1);
    if (lx < 0 || ly < 0) return 255;
    return mask[static_cast<size_t>(ly * radius + lx)];
}

int clamp_radius(const Rect& r, int radius) { return std::max(0, std::min({radius, r.w / 2, r.h / 2})); }

}  // namespace

void Canvas::fill_round(const Rect& r, int radius, Color c) {
    radius = clamp_radius(r, radius);
    const Rect a = intersect(r, clip_);
    if (empty(a)) return;
    if (radius == 0) return fill(r, c);
    const std::vector<uint8_t>& mask = corner_mask(radius);
    for (int y = a.y; y < a.y + a.h; ++y) {
        const int cy = y - r.y;
        if (cy >= radius && cy < r.h - radius) {
            fill({a.x, y, a.w, 1}, c);
            continue;
        }
        for (int x = a.x; x < a.x + a.w; ++x) {
            const unsigned cov = round_coverage(r, radius, mask, x, y);
            if (cov) blend(x, y, c, cov);
        }
    }
}

void Canvas::frame_round(const Rect& r, int radius, int width, Color c) {
    radius = clamp_radius(r, radius);
    const Rect in = inset(r, width);
    const int inner_radius = clamp_radius(in, std::max(0, radius - width));
    const Rect a = intersect(r, clip_);
    if (empty(a)) return;
    // The larger mask first: making it may move the smaller ones, not the reverse.
    const std::vector<uint8_t>& outer_mask = corner_mask(radius);
    const std::vector<uint8_t>& inner_mask = corner_mask(inner_radius);
    for (int y = a.y; y < a.y + a.h; ++y) {
        // Where the inner shape surely covers the row, nothing is drawn.
        int skip0 = 0, skip1 = 0;
        if (y >= in.y && y < in.y + in.h) {
            const bool straight = y - in.y >= inner_radius && y - in.y < in.h - inner_radius;
            skip0 = in.x + (straight ? 0 : inner_radius);
            skip1 = in.x + in.w - (straight ? 0 : inner_radius);
        }
        for (int x = a.x; x < a.x + a.w; ++x) {
            if (x >= skip0 && x < skip1) {
                x = skip1 - 1;
                continue;
            }
            const unsigned o = round_coverage(r, radius, outer_mask, x, y);
            const unsigned i = empty(in) ? 0 : round_coverage(in, inner_radius, inner_mask, x, y);
            if (o > i) blend(x, y, c, o - i);
        }
    }
}

void Canvas::fill_polygon(std::span<const Point16> points, Color c) {
    if (points.size() < 3) return;
    int x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
    for (const Point16& p : points) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    const Rect box{x0 >> 4, y0 >> 4, ((x1 + 15) >> 4) - (x0 >> 4), ((y1 + 15) >> 4) - (y0 >> 4)};
    const Rect a = intersect(box, clip_);
    if (empty(a)) return;
    std::vector<int> counts(static_cast<size_t>(a.w));
    struct Crossing {
        int x, dir;
    };
    std::vector<Crossing> crossings;
    for (int y = a.y; y < a.y + a.h; ++y) {
        std::fill(counts.begin(), counts.end(), 0);
        for (int sy = 0; sy < 4; ++sy) {
            const int yy = y * 16 + 2 + 4 * sy;
            crossings.clear();
            for (size_t e = 0; e < points.size(); ++e) {
                const Point16 p = points[e], q = points[(e + 1) % points.size()];
                if (p.y == q.y) continue;
                const bool down = p.y < q.y;
                const Point16 lo = down ? p : q, hi = down ? q : p;
                if (yy < lo.y || yy >= hi.y) continue;
                const int x = lo.x + (yy - lo.y) * (hi.x - lo.x) / (hi.y - lo.y);
                crossings.push_back({x, down ? 1 : -1});
            }
            if (crossings.empty()) continue;
            for (int px = 0; px < a.w; ++px)
                for (int sx = 0; sx < 4; ++sx) {
                    const int xx = (a.x + px) * 16 + 2 + 4 * sx;
                    int winding = 0;
                    for (const Crossing& k : crossings)
                        if (k.x < xx) winding += k.dir;
                    if (winding != 0) ++counts[static_cast<size_t>(px)];
                }
        }
        for (int px = 0; px < a.w; ++px) {
            const int n = counts[static_cast<size_t>(px)];
            if (n) blend(a.x + px, y, c, static_cast<unsigned>((n * 255 + 8) / 16));
        }
    }
}

}  // namespace korva::plugin::editor
