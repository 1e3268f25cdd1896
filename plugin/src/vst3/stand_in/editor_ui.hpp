#pragma once
// A placeholder editor until the real renderer lands: a grey face, a "next"
// button and a bar whose length shows Beat number. Same interface as the
// real one, so the platform windows can be built and tested against it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "params.hpp"

namespace korva::plugin::editor {

struct Rect {
    int x, y, w, h;
};
enum Mods : unsigned { none = 0, shift = 1, ctrl = 2, alt = 4 };
enum class Key { left, right, up, down, enter, escape, backspace, del, tab, home, end, character };

class ParamSource {
public:
    virtual ~ParamSource() = default;
    virtual double normalized(ParamIndex index) const = 0;
};

class EditSink {
public:
    virtual ~EditSink() = default;
    virtual void begin_edit(ParamIndex index) = 0;
    virtual void perform_edit(ParamIndex index, double normalized) = 0;
    virtual void end_edit(ParamIndex index) = 0;
};

struct EditorContext {
    ParamSource* params = nullptr;
    EditSink* edits = nullptr;
};

class EditorUi {
public:
    static constexpr int min_width = 640, min_height = 420;
    static constexpr int default_width = 900, default_height = 600;
    static constexpr int max_width = 1800, max_height = 1200;

    // The "next" button, in logical pixels.
    static constexpr Rect next_button{780, 40, 80, 60};

    explicit EditorUi(const EditorContext& context) : ctx_(context) { resize(default_width, default_height, 1.0); }

    // Physical pixels.
    void resize(int width, int height, double scale) {
        scale_ = scale;
        w_ = width;
        h_ = height;
        pixels_.assign(static_cast<size_t>(w_) * h_, 0);
        drawn_beat_ = 0;
    }

    bool paint(std::vector<Rect>& dirty) {
        dirty.clear();
        const uint32_t beat = current();
        if (beat == drawn_beat_ && pressed_ == drawn_pressed_) return false;
        drawn_beat_ = beat;
        drawn_pressed_ = pressed_;
        fill({0, 0, w_, h_}, 0xff303238);
        const Rect b = px(next_button);
        fill(b, pressed_ ? 0xffe0a020 : 0xff4080c0);
        const int bar = static_cast<int>(static_cast<int64_t>(w_ - 40) * beat / 9999);
        fill({20, h_ / 2, std::max(bar, 2), h_ / 8}, 0xff80c040);
        // A tick per beat for the first few beats, so small steps show.
        for (uint32_t i = 0; i < std::min<uint32_t>(beat, 40); ++i)
            fill({20 + static_cast<int>(i) * 12, h_ / 2 - 30, 8, 20}, 0xffd0d0d0);
        dirty.push_back({0, 0, w_, h_});
        return true;
    }

    const uint32_t* pixels() const { return pixels_.data(); }
    int width() const { return w_; }
    int height() const { return h_; }

    void mouse_down(int x, int y, unsigned, int) {
        if (inside(px(next_button), x, y)) pressed_ = true;
    }
    void mouse_up(int x, int y, unsigned) {
        if (pressed_ && inside(px(next_button), x, y)) step(1);
        pressed_ = false;
    }
    void mouse_move(int, int, unsigned) {}
    void mouse_leave() {}
    void wheel(int, int, double steps, unsigned) { step(steps > 0 ? 1 : -1); }
    void key(Key k, char32_t, unsigned) {
        if (k == Key::right) step(1);
        if (k == Key::left) step(-1);
    }
    void tick() {}

private:
    Rect px(Rect r) const {
        auto s = [&](int v) { return static_cast<int>(std::lround(v * scale_)); };
        return {s(r.x), s(r.y), s(r.w), s(r.h)};
    }
    static bool inside(Rect r, int x, int y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }
    void fill(Rect r, uint32_t c) {
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, h_); ++y)
            for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, w_); ++x) pixels_[static_cast<size_t>(y) * w_ + x] = c;
    }
    uint32_t current() const {
        return ctx_.params ? static_cast<uint32_t>(std::lround(ctx_.params->normalized(ParamIndex::beat) * 9998.0)) + 1 : 1;
    }
    void step(int by) {
        if (!ctx_.edits) return;
        const int beat = std::clamp(static_cast<int>(current()) + by, 1, 9999);
        ctx_.edits->begin_edit(ParamIndex::beat);
        ctx_.edits->perform_edit(ParamIndex::beat, (beat - 1) / 9998.0);
        ctx_.edits->end_edit(ParamIndex::beat);
    }

    EditorContext ctx_;
    double scale_ = 1.0;
    int w_ = 0, h_ = 0;
    std::vector<uint32_t> pixels_;
    uint32_t drawn_beat_ = 0;
    bool pressed_ = false, drawn_pressed_ = false;
};

}  // namespace korva::plugin::editor
