#include "editor_ui.hpp"

#include <algorithm>
#include <cmath>

#include "editor_impl.hpp"
#include "param_text.hpp"

namespace korva::plugin::editor {

namespace {

// The beat number a typed text stands for: digits only (a leading "+" allowed),
// 1..9999. Anything else is not a beat number.
std::optional<uint32_t> typed_beat(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.size() > 9) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value < BEAT_MIN || value > BEAT_MAX) return std::nullopt;
    return value;
}

void append_utf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xc0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xe0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        s += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        s += static_cast<char>(0xf0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        s += static_cast<char>(0x80 | (c & 0x3f));
    }
}

void pop_utf8(std::string& s) {
    while (!s.empty()) {
        const bool continuation = (static_cast<unsigned char>(s.back()) & 0xc0) == 0x80;
        s.pop_back();
        if (!continuation) break;
    }
}

}  // namespace

EditorUi::Impl::Impl(const EditorContext& c) : ctx(c), draw(c.seed) {
    for (size_t i = 0; i < PARAM_COUNT; ++i) shown[i] = polled[i] = ctx.params->normalized(static_cast<ParamIndex>(i));
    if (ctx.clock) now_ms = last_favourites_load = ctx.clock->now_ms();
    if (ctx.playing) ctx.playing->poll(playing);
    history.visit(current());
    relayout(EditorUi::default_width, EditorUi::default_height, 256);
}

void EditorUi::Impl::relayout(int w, int h, int scale256) {
    physical_width = std::max(w, 1);
    physical_height = std::max(h, 1);
    layout = make_layout(physical_width, physical_height, scale256, EditorUi::min_width, EditorUi::min_height);
    canvas.resize(physical_width, physical_height);
    full_redraw = true;
}

void EditorUi::Impl::edit(ParamIndex p, double normalized) {
    ctx.edits->begin_edit(p);
    ctx.edits->perform_edit(p, normalized);
    ctx.edits->end_edit(p);
    shown[static_cast<size_t>(p)] = polled[static_cast<size_t>(p)] = normalized;
}

void EditorUi::Impl::set_beat(uint32_t b) {
    b = std::clamp(b, BEAT_MIN, BEAT_MAX);
    if (b == beat()) return;
    edit(ParamIndex::beat, beat_normalized(b));
    history.visit(current());
}

uint32_t EditorUi::Impl::key_choice() const {
    const double n = std::clamp(shown[static_cast<size_t>(ParamIndex::key)], 0.0, 1.0);
    return static_cast<uint32_t>(std::floor(n * static_cast<double>(KEY_CHOICES - 1) + 0.5));
}

void EditorUi::Impl::step_key(int steps) {
    const int k = std::clamp(static_cast<int>(key_choice()) + steps, 0, static_cast<int>(KEY_CHOICES) - 1);
    if (k != static_cast<int>(key_choice()))
        edit(ParamIndex::key, static_cast<double>(k) / static_cast<double>(KEY_CHOICES - 1));
}

void EditorUi::Impl::set_style(uint32_t s) {
    s = std::min<uint32_t>(s, STYLE_COUNT - 1);
    if (s == style()) return;
    edit(ParamIndex::style, style_normalized(s));
    history.visit(current());
}

void EditorUi::Impl::go_to(Favourite f, bool record) {
    if (f.style != style()) edit(ParamIndex::style, style_normalized(f.style));
    if (f.beat != beat()) edit(ParamIndex::beat, beat_normalized(f.beat));
    if (record) history.visit(current());
}

void EditorUi::Impl::step_beat(int steps) {
    const int b = std::clamp(static_cast<int>(beat()) + steps, static_cast<int>(BEAT_MIN), static_cast<int>(BEAT_MAX));
    set_beat(static_cast<uint32_t>(b));
}

void EditorUi::Impl::drag_perform(double normalized) {
    if (normalized == shown[static_cast<size_t>(drag.param)]) return;
    if (!drag.begun) ctx.edits->begin_edit(drag.param);
    drag.begun = true;
    ctx.edits->perform_edit(drag.param, normalized);
    shown[static_cast<size_t>(drag.param)] = polled[static_cast<size_t>(drag.param)] = normalized;
}

void EditorUi::Impl::drag_end() {
    if (drag.active && drag.begun) ctx.edits->end_edit(drag.param);
    if (drag.active && drag.param == ParamIndex::beat) history.visit(current());
    drag = {};
}

void EditorUi::Impl::start_typing(std::string initial) {
    typing = true;
    refused = false;
    replace = initial.empty();
    text = replace ? std::to_string(beat()) : std::move(initial);
}

void EditorUi::Impl::stop_typing() {
    typing = false;
    refused = false;
    replace = false;
    text.clear();
}

void EditorUi::Impl::apply_typed() {
    const std::optional<uint32_t> b = typed_beat(text);
    if (!b) {
        refused = true;
        return;
    }
    stop_typing();
    set_beat(*b);
}

int EditorUi::Impl::knob_x(size_t stem) const {
    const Rect& t = layout.fader_tracks[stem];
    const int travel = t.w - 2 * knob_radius();
    return t.x + knob_radius() + static_cast<int>(shown[static_cast<size_t>(stem_param(stem))] * travel + 0.5);
}

double EditorUi::Impl::fader_at(size_t stem, int x) const {
    const Rect& t = layout.fader_tracks[stem];
    const int travel = std::max(1, t.w - 2 * knob_radius());
    return std::clamp(static_cast<double>(x - t.x - knob_radius()) / travel, 0.0, 1.0);
}

size_t EditorUi::Impl::favourite_rows_visible() const {
    return static_cast<size_t>(std::max(1, layout.favourites_list.h / std::max(1, layout.favourite_row_height)));
}

Rect EditorUi::Impl::favourite_rect(size_t i) const {
    const size_t cols = static_cast<size_t>(layout.favourite_columns);
    const size_t first = favourites_scroll * cols;
    if (i < first) return {0, 0, 0, 0};
    const size_t v = i - first, row = v / cols, col = v % cols;
    if (row >= favourite_rows_visible()) return {0, 0, 0, 0};
    const Rect& l = layout.favourites_list;
    const int x0 = l.x + l.w * static_cast<int>(col) / static_cast<int>(cols);
    const int x1 = l.x + l.w * static_cast<int>(col + 1) / static_cast<int>(cols);
    return {x0, l.y + static_cast<int>(row) * layout.favourite_row_height, x1 - x0 - px(4),
            layout.favourite_row_height - px(2)};
}

size_t EditorUi::Impl::favourites_max_scroll() const {
    if (!ctx.favourites) return 0;
    const size_t cols = static_cast<size_t>(layout.favourite_columns);
    const size_t rows = (ctx.favourites->list().size() + cols - 1) / cols;
    return rows > favourite_rows_visible() ? rows - favourite_rows_visible() : 0;
}

bool EditorUi::Impl::favourites_message_shown() const {
    return ctx.favourites && !ctx.favourites->message().empty() && ctx.favourites->list().empty();
}

Hit EditorUi::Impl::hit_test(int x, int y) const {
    if (const Hit d = drag_hit(x, y); d.target != Target::none) return d;
    const Layout& l = layout;
    const std::pair<const Rect*, Target> buttons[] = {
        {&l.back, Target::back}, {&l.new_beat, Target::new_beat},     {&l.forward, Target::forward},
        {&l.prev, Target::prev}, {&l.beat_field, Target::beat_field}, {&l.next, Target::next},
        {&l.star, Target::star}};
    for (const auto& [r, t] : buttons)
        if (contains(*r, x, y)) return {t, 0};
    for (size_t i = 0; i < STYLE_COUNT; ++i)
        if (contains(l.styles[i], x, y)) return {Target::style, static_cast<int>(i)};
    if (contains(l.key_prev, x, y)) return {Target::key_prev, 0};
    if (contains(l.key_value, x, y)) return {Target::key_value, 0};
    if (contains(l.key_next, x, y)) return {Target::key_next, 0};
    for (size_t s = 0; s < STEM_COUNT; ++s) {
        const Rect& t = l.fader_tracks[s];
        if (contains({t.x - px(4), t.y, t.w + px(8), t.h}, x, y)) return {Target::fader, static_cast<int>(s)};
    }
    if (ctx.favourites && !favourites_message_shown())
        for (size_t i = 0; i < ctx.favourites->list().size(); ++i)
            if (contains(favourite_rect(i), x, y)) return {Target::favourite, static_cast<int>(i)};
    return {};
}

void EditorUi::Impl::mouse_down(int x, int y, unsigned mods, int clicks) {
    const Hit h = hit_test(x, y);
    if (typing && h.target != Target::beat_field) stop_typing();
    drag_end();
    pressed = h;
    hover = h;
    const bool fine = (mods & (shift | ctrl)) != 0;
    switch (h.target) {
        case Target::beat_field:
            if (typing) break;
            if (clicks >= 2) {
                start_typing("");
                pressed = {};
                break;
            }
            drag = {true, false, false, fine, ParamIndex::beat, x, y, shown[static_cast<size_t>(ParamIndex::beat)]};
            break;
        case Target::fader: {
            const size_t stem = static_cast<size_t>(h.index);
            const ParamIndex p = stem_param(stem);
            if (clicks >= 2) {
                edit(p, gain_to_normalized(1.0f));
                pressed = {};
                break;
            }
            drag = {true, false, false, fine, p, x, y, shown[static_cast<size_t>(p)]};
            if (std::abs(x - knob_x(stem)) > knob_radius() + px(2)) {
                drag_perform(fader_at(stem, x));
                drag.value0 = shown[static_cast<size_t>(p)];
            }
            break;
        }
        case Target::drag_handle: drag_press(h, x, y); break;
        default: break;
    }
}

void EditorUi::Impl::mouse_move(int x, int y, unsigned mods) {
    hover = drag.active || drag_hold.active ? pressed : hit_test(x, y);
    drag_move(x, y);
    if (!drag.active) return;
    const bool fine = (mods & (shift | ctrl)) != 0;
    if (fine != drag.fine) {
        // Switching to fine (or back) mid-drag carries on from here.
        drag.fine = fine;
        drag.x0 = x;
        drag.y0 = y;
        drag.value0 = shown[static_cast<size_t>(drag.param)];
    }
    if (drag.param == ParamIndex::beat) {
        const int dy = drag.y0 - y;
        if (std::abs(dy) >= px(4)) drag.moved = true;
        if (!drag.moved) return;
        const int step = px(fine ? 24 : 6);
        const int b = std::clamp(static_cast<int>(beat_of(drag.value0)) + dy / step, static_cast<int>(BEAT_MIN),
                                 static_cast<int>(BEAT_MAX));
        drag_perform(beat_normalized(static_cast<uint32_t>(b)));
    } else {
        const size_t stem = static_cast<size_t>(drag.param) - static_cast<size_t>(ParamIndex::drums);
        const Rect& t = layout.fader_tracks[stem];
        const double travel = std::max(1, t.w - 2 * knob_radius());
        const double v = drag.value0 + (x - drag.x0) / travel * (fine ? 0.1 : 1.0);
        drag.moved = drag.moved || x != drag.x0;
        drag_perform(std::clamp(v, 0.0, 1.0));
    }
}

void EditorUi::Impl::mouse_up(int x, int y) {
    const Hit h = hit_test(x, y);
    if (drag_release()) {
        pressed = {};
        hover = h;
        return;
    }
    const Hit was = pressed;
    const bool tap = drag.active && !drag.moved;
    drag_end();
    pressed = {};
    hover = h;
    if (was.target == Target::beat_field && tap && h == was) {
        start_typing("");
        return;
    }
    if (!(h == was)) return;
    switch (h.target) {
        case Target::new_beat: set_beat(draw.next_other_than(beat())); break;
        case Target::back:
            if (history.can_back()) go_to(history.back(), false);
            break;
        case Target::forward:
            if (history.can_forward()) go_to(history.forward(), false);
            break;
        case Target::prev: step_beat(-1); break;
        case Target::next: step_beat(1); break;
        case Target::star:
            if (ctx.favourites) ctx.favourites->toggle(current());
            break;
        case Target::style: set_style(static_cast<uint32_t>(h.index)); break;
        case Target::key_prev: step_key(-1); break;
        case Target::key_next:
        case Target::key_value: step_key(key_choice() + 1 < KEY_CHOICES ? 1 : -static_cast<int>(key_choice())); break;
        case Target::favourite:
            if (ctx.favourites && static_cast<size_t>(h.index) < ctx.favourites->list().size())
                go_to(ctx.favourites->list()[static_cast<size_t>(h.index)], true);
            break;
        default: break;
    }
}

void EditorUi::Impl::wheel(int x, int y, double steps, unsigned mods) {
    const Hit h = hit_test(x, y);
    const bool in_favourites = contains(layout.favourites_card, x, y);
    const Hit target = in_favourites ? Hit{Target::favourite, -1} : h;
    if (!(target == wheel_target)) wheel_rest = 0.0;
    wheel_target = target;
    const bool fine = (mods & (shift | ctrl)) != 0;
    if (h.target == Target::fader) {
        const ParamIndex p = stem_param(static_cast<size_t>(h.index));
        const double v = std::clamp(shown[static_cast<size_t>(p)] + steps * (fine ? 0.002 : 0.01), 0.0, 1.0);
        if (v != shown[static_cast<size_t>(p)]) edit(p, v);
        return;
    }
    wheel_rest += steps;
    const int whole = static_cast<int>(wheel_rest);
    if (whole == 0) return;
    wheel_rest -= whole;
    if (in_favourites) {
        const long s =
            std::clamp(static_cast<long>(favourites_scroll) - whole, 0L, static_cast<long>(favourites_max_scroll()));
        favourites_scroll = static_cast<size_t>(s);
    } else if (h.target == Target::beat_field || h.target == Target::prev || h.target == Target::next) {
        if (!typing) step_beat(whole * (fine ? 10 : 1));
    } else if (h.target == Target::key_prev || h.target == Target::key_value || h.target == Target::key_next) {
        step_key(-whole);
    } else if (h.target == Target::style) {
        set_style(
            static_cast<uint32_t>(std::clamp(static_cast<int>(style()) - whole, 0, static_cast<int>(STYLE_COUNT) - 1)));
    }
}

void EditorUi::Impl::key(Key k, char32_t ch, unsigned mods) {
    if (typing) {
        switch (k) {
            case Key::character:
                if (ch >= 0x20 && ch != 0x7f) {
                    if (replace) text.clear();
                    replace = false;
                    if (text.size() < 12) append_utf8(text, ch);
                    refused = false;
                }
                break;
            case Key::backspace:
                if (replace) text.clear();
                replace = false;
                pop_utf8(text);
                refused = false;
                break;
            case Key::del:
                text.clear();
                replace = false;
                refused = false;
                break;
            case Key::enter: apply_typed(); break;
            case Key::escape:
            case Key::tab: stop_typing(); break;
            default: break;
        }
        return;
    }
    const int step = (mods & (shift | ctrl)) ? 10 : 1;
    switch (k) {
        case Key::left:
        case Key::down: step_beat(-step); break;
        case Key::right:
        case Key::up: step_beat(step); break;
        case Key::home: set_beat(BEAT_MIN); break;
        case Key::end: set_beat(BEAT_MAX); break;
        case Key::enter: start_typing(""); break;
        case Key::character:
            if (ch >= '0' && ch <= '9') start_typing(std::string(1, static_cast<char>(ch)));
            break;
        default: break;
    }
}

void EditorUi::Impl::tick() {
    if (ctx.clock) now_ms = ctx.clock->now_ms();
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        const double v = ctx.params->normalized(static_cast<ParamIndex>(i));
        if (v == polled[i]) continue;
        polled[i] = v;
        // The host's value shows at once, unless the user holds this control.
        if (!(drag.active && drag.param == static_cast<ParamIndex>(i))) shown[i] = v;
    }
    if (!drag.active) history.visit(current());
    if (ctx.playing) ctx.playing->poll(playing);
    // Other instances may have changed the favourites.
    if (ctx.favourites && now_ms - last_favourites_load >= 2000) {
        ctx.favourites->load();
        last_favourites_load = now_ms;
    }
    favourites_scroll = std::min(favourites_scroll, favourites_max_scroll());
    drag_tick();
}

EditorUi::EditorUi(const EditorContext& context) : impl_(std::make_unique<Impl>(context)) {}
EditorUi::~EditorUi() = default;

void EditorUi::resize(int width, int height, double scale) {
    const double s = std::clamp(std::isfinite(scale) ? scale : 1.0, 0.5, 4.0);
    // A host's absurd size gets a picture cut off, not an absurd buffer.
    constexpr int most = 4 * max_width;
    impl_->relayout(std::clamp(width, 1, most), std::clamp(height, 1, most), static_cast<int>(std::lround(s * 256.0)));
}
bool EditorUi::paint(std::vector<Rect>& dirty) { return impl_->paint(dirty); }
const uint32_t* EditorUi::pixels() const { return impl_->canvas.pixels(); }
int EditorUi::width() const { return impl_->canvas.width(); }
int EditorUi::height() const { return impl_->canvas.height(); }
void EditorUi::mouse_down(int x, int y, unsigned mods, int clicks) { impl_->mouse_down(x, y, mods, clicks); }
void EditorUi::mouse_up(int x, int y, unsigned) { impl_->mouse_up(x, y); }
void EditorUi::mouse_move(int x, int y, unsigned mods) { impl_->mouse_move(x, y, mods); }
void EditorUi::mouse_leave() {
    if (!impl_->drag.active && !impl_->drag_hold.active) impl_->hover = {};
}
void EditorUi::set_drag_platform(DragPlatform* platform) { impl_->drag_platform = platform; }
void EditorUi::wheel(int x, int y, double steps, unsigned mods) { impl_->wheel(x, y, steps, mods); }
void EditorUi::key(Key k, char32_t ch, unsigned mods) { impl_->key(k, ch, mods); }
void EditorUi::tick() { impl_->tick(); }
Rect EditorUi::where(Control control, int index) const {
    const Layout& l = impl_->layout;
    const size_t i = static_cast<size_t>(std::max(index, 0));
    switch (control) {
        case Control::back: return l.back;
        case Control::new_beat: return l.new_beat;
        case Control::forward: return l.forward;
        case Control::prev: return l.prev;
        case Control::beat_field: return l.beat_field;
        case Control::next: return l.next;
        case Control::star: return l.star;
        case Control::style: return i < STYLE_COUNT ? l.styles[i] : Rect{0, 0, 0, 0};
        case Control::key_prev: return l.key_prev;
        case Control::key_next: return l.key_next;
        case Control::fader: return i < STEM_COUNT ? l.fader_tracks[i] : Rect{0, 0, 0, 0};
        case Control::favourite:
            if (!impl_->ctx.favourites || i >= impl_->ctx.favourites->list().size()) return {0, 0, 0, 0};
            return impl_->favourite_rect(i);
        case Control::drag_handle:
            if (!impl_->ctx.drag_files || i >= DRAG_ITEM_COUNT) return {0, 0, 0, 0};
            return impl_->drag_handle_rect(i);
    }
    return {0, 0, 0, 0};
}
bool EditorUi::typing() const { return impl_->typing; }
const std::string& EditorUi::typed_text() const { return impl_->text; }

}  // namespace korva::plugin::editor
