#include "editor_ui.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>

#include "beat_history.hpp"
#include "canvas.hpp"
#include "favourites.hpp"
#include "font.hpp"
#include "layout.hpp"
#include "param_text.hpp"
#include "theme.hpp"

namespace korva::plugin::editor {

namespace {

enum class Target : uint8_t { none, back, new_beat, forward, prev, beat_field, next, star, style, fader, favourite };

struct Hit {
    Target target = Target::none;
    int index = 0;
    friend bool operator==(const Hit&, const Hit&) = default;
};

constexpr uint32_t BEAT_MIN = 1, BEAT_MAX = 9999;

uint32_t beat_of(double normalized) {
    const double b = std::floor(std::clamp(normalized, 0.0, 1.0) * 9998.0 + 0.5) + 1.0;
    return static_cast<uint32_t>(b);
}
double beat_normalized(uint32_t beat) { return static_cast<double>(beat - 1) / 9998.0; }
uint32_t style_of(double normalized) {
    return static_cast<uint32_t>(std::floor(std::clamp(normalized, 0.0, 1.0) * 6.0 + 0.5));
}
double style_normalized(uint32_t style) { return static_cast<double>(style) / 6.0; }

ParamIndex stem_param(size_t stem) { return static_cast<ParamIndex>(static_cast<size_t>(ParamIndex::drums) + stem); }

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

std::string tempo_text(float tempo) {
    const long tenths = std::lround(static_cast<double>(tempo) * 10.0);
    char text[32];
    if (tenths % 10 == 0)
        std::snprintf(text, sizeof text, "%ld BPM", tenths / 10);
    else
        std::snprintf(text, sizeof text, "%ld.%ld BPM", tenths / 10, tenths % 10);
    return text;
}

std::string level_text(double normalized) {
    const float gain = normalized_to_gain(static_cast<float>(normalized));
    std::string text = gain_to_text(gain);
    if (text != "-inf" && text != "0.0" && text.front() != '-') text = "+" + text;
    return text + " dB";
}

// What each part of the window shows; a part is redrawn when its view differs.
struct HeaderView {
    RenderStatus render = RenderStatus::idle;
    uint32_t render_ms = 0;
    std::string failure;
    int phase = 0;
    friend bool operator==(const HeaderView&, const HeaderView&) = default;
};
struct BeatView {
    uint32_t beat = 1;
    bool can_back = false, can_forward = false, favourite = false, typing = false, refused = false, replace = false;
    std::string text;
    Hit hover, pressed;
    friend bool operator==(const BeatView&, const BeatView&) = default;
};
struct SoundView {
    uint32_t style = 0;
    Hit hover, pressed;
    friend bool operator==(const SoundView&, const SoundView&) = default;
};
struct LoopView {
    const LoopFacts* facts = nullptr;
    friend bool operator==(const LoopView&, const LoopView&) = default;
};
struct PlayheadView {
    bool shown = false, sounding = false;
    int x = 0;
    friend bool operator==(const PlayheadView&, const PlayheadView&) = default;
};
struct LevelsView {
    std::array<double, STEM_COUNT> values{};
    Hit hover, pressed;
    friend bool operator==(const LevelsView&, const LevelsView&) = default;
};
struct FavouritesView {
    uint64_t version = 0;
    size_t scroll = 0;
    Favourite current;
    Hit hover, pressed;
    friend bool operator==(const FavouritesView&, const FavouritesView&) = default;
};
struct View {
    HeaderView header;
    BeatView beat;
    SoundView sound;
    LoopView loop;
    PlayheadView playhead;
    LevelsView levels;
    FavouritesView favourites;
};

constexpr std::array<int, 10> STAR_COS = {0, 588, 951, 951, 588, 0, -588, -951, -951, -588};
constexpr std::array<int, 10> STAR_SIN = {-1000, -809, -309, 309, 809, 1000, 809, 309, -309, -809};

}  // namespace

struct EditorUi::Impl {
    EditorContext ctx;
    Canvas canvas;
    Fonts fonts;
    Layout layout;
    int physical_width = EditorUi::default_width, physical_height = EditorUi::default_height;
    bool full_redraw = true;
    std::optional<View> drawn;

    // What the editor shows, and the host's value as last seen (or as the
    // editor's own edit set it): a host value that differs from the latter
    // is a change from the host, shown at once.
    std::array<double, PARAM_COUNT> shown{}, polled{};
    PlayingState playing;
    uint64_t now_ms = 0, last_favourites_load = 0;
    BeatHistory history;
    BeatDraw draw;

    Hit hover, pressed;
    struct Drag {
        bool active = false, moved = false, begun = false, fine = false;
        ParamIndex param = ParamIndex::beat;
        int x0 = 0, y0 = 0;
        double value0 = 0.0;
    } drag;
    Hit wheel_target;
    double wheel_rest = 0.0;

    bool typing = false, refused = false;
    bool replace = false;  // the text shows the current beat, selected: typing replaces it
    std::string text;
    size_t favourites_scroll = 0;
    std::vector<uint8_t> envelope_levels[STEM_COUNT];
    const LoopFacts* envelope_facts = nullptr;

    explicit Impl(const EditorContext& c) : ctx(c), draw(c.seed) {
        for (size_t i = 0; i < PARAM_COUNT; ++i) shown[i] = polled[i] = ctx.params->normalized(static_cast<ParamIndex>(i));
        if (ctx.clock) now_ms = last_favourites_load = ctx.clock->now_ms();
        if (ctx.playing) ctx.playing->poll(playing);
        history.visit(current());
        relayout(EditorUi::default_width, EditorUi::default_height, 256);
    }

    uint32_t beat() const { return beat_of(shown[static_cast<size_t>(ParamIndex::beat)]); }
    uint32_t style() const { return style_of(shown[static_cast<size_t>(ParamIndex::sound)]); }
    Favourite current() const { return {style(), beat()}; }
    int px(int logical) const { return layout.px(logical); }

    void relayout(int w, int h, int scale256) {
        physical_width = std::max(w, 1);
        physical_height = std::max(h, 1);
        layout = make_layout(physical_width, physical_height, scale256, EditorUi::min_width, EditorUi::min_height);
        canvas.resize(physical_width, physical_height);
        full_redraw = true;
    }

    // --- edits -------------------------------------------------------------

    void edit(ParamIndex p, double normalized) {
        ctx.edits->begin_edit(p);
        ctx.edits->perform_edit(p, normalized);
        ctx.edits->end_edit(p);
        shown[static_cast<size_t>(p)] = polled[static_cast<size_t>(p)] = normalized;
    }
    void set_beat(uint32_t b) {
        b = std::clamp(b, BEAT_MIN, BEAT_MAX);
        if (b == beat()) return;
        edit(ParamIndex::beat, beat_normalized(b));
        history.visit(current());
    }
    void set_style(uint32_t s) {
        s = std::min<uint32_t>(s, STYLE_COUNT - 1);
        if (s == style()) return;
        edit(ParamIndex::sound, style_normalized(s));
        history.visit(current());
    }
    // Goes to a style and beat, moving the history or not.
    void go_to(Favourite f, bool record) {
        if (f.style != style()) edit(ParamIndex::sound, style_normalized(f.style));
        if (f.beat != beat()) edit(ParamIndex::beat, beat_normalized(f.beat));
        if (record) history.visit(current());
    }
    void step_beat(int steps) {
        const int b = std::clamp(static_cast<int>(beat()) + steps, static_cast<int>(BEAT_MIN), static_cast<int>(BEAT_MAX));
        set_beat(static_cast<uint32_t>(b));
    }

    void drag_perform(double normalized) {
        if (normalized == shown[static_cast<size_t>(drag.param)]) return;
        if (!drag.begun) ctx.edits->begin_edit(drag.param);
        drag.begun = true;
        ctx.edits->perform_edit(drag.param, normalized);
        shown[static_cast<size_t>(drag.param)] = polled[static_cast<size_t>(drag.param)] = normalized;
    }
    void drag_end() {
        if (drag.active && drag.begun) ctx.edits->end_edit(drag.param);
        if (drag.active && drag.param == ParamIndex::beat) history.visit(current());
        drag = {};
    }

    // Opens the field with the current beat selected, or with a first digit.
    void start_typing(std::string initial) {
        typing = true;
        refused = false;
        replace = initial.empty();
        text = replace ? std::to_string(beat()) : std::move(initial);
    }
    void stop_typing() {
        typing = false;
        refused = false;
        replace = false;
        text.clear();
    }
    void apply_typed() {
        const std::optional<uint32_t> b = typed_beat(text);
        if (!b) {
            refused = true;
            return;
        }
        stop_typing();
        set_beat(*b);
    }

    // --- geometry of the moving parts ----------------------------------------

    int knob_radius() const { return px(7); }
    int knob_x(size_t stem) const {
        const Rect& t = layout.fader_tracks[stem];
        const int travel = t.w - 2 * knob_radius();
        return t.x + knob_radius() + static_cast<int>(shown[static_cast<size_t>(stem_param(stem))] * travel + 0.5);
    }
    double fader_at(size_t stem, int x) const {
        const Rect& t = layout.fader_tracks[stem];
        const int travel = std::max(1, t.w - 2 * knob_radius());
        return std::clamp(static_cast<double>(x - t.x - knob_radius()) / travel, 0.0, 1.0);
    }
    size_t favourite_rows_visible() const {
        return static_cast<size_t>(std::max(1, layout.favourites_list.h / std::max(1, layout.favourite_row_height)));
    }
    Rect favourite_rect(size_t i) const {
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
    size_t favourites_max_scroll() const {
        if (!ctx.favourites) return 0;
        const size_t cols = static_cast<size_t>(layout.favourite_columns);
        const size_t rows = (ctx.favourites->list().size() + cols - 1) / cols;
        return rows > favourite_rows_visible() ? rows - favourite_rows_visible() : 0;
    }
    // The whole message takes the list's place while the list is empty; beside
    // a list it is one line by the title.
    bool favourites_message_shown() const {
        return ctx.favourites && !ctx.favourites->message().empty() && ctx.favourites->list().empty();
    }

    Hit hit_test(int x, int y) const {
        const Layout& l = layout;
        const std::pair<const Rect*, Target> buttons[] = {
            {&l.back, Target::back}, {&l.new_beat, Target::new_beat}, {&l.forward, Target::forward},
            {&l.prev, Target::prev}, {&l.beat_field, Target::beat_field}, {&l.next, Target::next},
            {&l.star, Target::star}};
        for (const auto& [r, t] : buttons)
            if (contains(*r, x, y)) return {t, 0};
        for (size_t i = 0; i < STYLE_COUNT; ++i)
            if (contains(l.styles[i], x, y)) return {Target::style, static_cast<int>(i)};
        for (size_t s = 0; s < STEM_COUNT; ++s) {
            const Rect& t = l.fader_tracks[s];
            if (contains({t.x - px(4), t.y, t.w + px(8), t.h}, x, y)) return {Target::fader, static_cast<int>(s)};
        }
        if (ctx.favourites && !favourites_message_shown())
            for (size_t i = 0; i < ctx.favourites->list().size(); ++i)
                if (contains(favourite_rect(i), x, y)) return {Target::favourite, static_cast<int>(i)};
        return {};
    }

    // --- events ---------------------------------------------------------------

    void mouse_down(int x, int y, unsigned mods, int clicks) {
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
            default:
                break;
        }
    }

    void mouse_move(int x, int y, unsigned mods) {
        hover = drag.active ? pressed : hit_test(x, y);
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

    void mouse_up(int x, int y) {
        const Hit h = hit_test(x, y);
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
            case Target::new_beat:
                set_beat(draw.next_other_than(beat()));
                break;
            case Target::back:
                if (history.can_back()) go_to(history.back(), false);
                break;
            case Target::forward:
                if (history.can_forward()) go_to(history.forward(), false);
                break;
            case Target::prev:
                step_beat(-1);
                break;
            case Target::next:
                step_beat(1);
                break;
            case Target::star:
                if (ctx.favourites) ctx.favourites->toggle(current());
                break;
            case Target::style:
                set_style(static_cast<uint32_t>(h.index));
                break;
            case Target::favourite:
                if (ctx.favourites && static_cast<size_t>(h.index) < ctx.favourites->list().size())
                    go_to(ctx.favourites->list()[static_cast<size_t>(h.index)], true);
                break;
            default:
                break;
        }
    }

    void wheel(int x, int y, double steps, unsigned mods) {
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
            const long s = std::clamp(static_cast<long>(favourites_scroll) - whole, 0L,
                                      static_cast<long>(favourites_max_scroll()));
            favourites_scroll = static_cast<size_t>(s);
        } else if (h.target == Target::beat_field || h.target == Target::prev || h.target == Target::next) {
            if (!typing) step_beat(whole * (fine ? 10 : 1));
        } else if (h.target == Target::style) {
            set_style(static_cast<uint32_t>(std::clamp(static_cast<int>(style()) - whole, 0, static_cast<int>(STYLE_COUNT) - 1)));
        }
    }

    void key(Key k, char32_t ch, unsigned mods) {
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
                case Key::enter:
                    apply_typed();
                    break;
                case Key::escape:
                case Key::tab:
                    stop_typing();
                    break;
                default:
                    break;
            }
            return;
        }
        const int step = (mods & (shift | ctrl)) ? 10 : 1;
        switch (k) {
            case Key::left:
            case Key::down:
                step_beat(-step);
                break;
            case Key::right:
            case Key::up:
                step_beat(step);
                break;
            case Key::home:
                set_beat(BEAT_MIN);
                break;
            case Key::end:
                set_beat(BEAT_MAX);
                break;
            case Key::enter:
                start_typing("");
                break;
            case Key::character:
                if (ch >= '0' && ch <= '9') start_typing(std::string(1, static_cast<char>(ch)));
                break;
            default:
                break;
        }
    }

    void tick() {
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
    }

    // --- what shows -------------------------------------------------------------

    Hit within(Hit h, std::initializer_list<Target> targets) const {
        for (Target t : targets)
            if (h.target == t) return h;
        return {};
    }

    int playhead_x() const {
        const double p = std::clamp(playing.position, 0.0, 1.0);
        return layout.bars_x0 + static_cast<int>(p * (layout.bars_x1 - layout.bars_x0));
    }

    View view() const {
        View v;
        v.header.render = playing.render;
        v.header.render_ms = playing.render_ms;
        v.header.failure = playing.render == RenderStatus::failed ? playing.failure : std::string();
        // The indicator moves a logical pixel every 16 ms over a 74-pixel run.
        v.header.phase = playing.render == RenderStatus::rendering ? static_cast<int>((now_ms / 16) % 74) : 0;
        v.beat.beat = beat();
        v.beat.can_back = history.can_back();
        v.beat.can_forward = history.can_forward();
        v.beat.favourite = ctx.favourites && ctx.favourites->contains(current());
        v.beat.typing = typing;
        v.beat.refused = refused;
        v.beat.replace = replace;
        v.beat.text = text;
        const auto beat_targets = {Target::back,       Target::new_beat, Target::forward, Target::prev,
                                   Target::beat_field, Target::next,     Target::star};
        v.beat.hover = within(hover, beat_targets);
        v.beat.pressed = within(pressed, beat_targets);
        v.sound.style = style();
        v.sound.hover = within(hover, {Target::style});
        v.sound.pressed = within(pressed, {Target::style});
        v.loop.facts = playing.facts.get();
        v.playhead.shown = playing.facts != nullptr;
        v.playhead.sounding = playing.sounding;
        v.playhead.x = playhead_x();
        for (size_t s = 0; s < STEM_COUNT; ++s) v.levels.values[s] = shown[static_cast<size_t>(stem_param(s))];
        v.levels.hover = within(hover, {Target::fader});
        v.levels.pressed = within(pressed, {Target::fader});
        v.favourites.version = ctx.favourites ? ctx.favourites->version() : 0;
        v.favourites.scroll = favourites_scroll;
        v.favourites.current = current();
        v.favourites.hover = within(hover, {Target::favourite});
        v.favourites.pressed = within(pressed, {Target::favourite});
        return v;
    }

    Rect playhead_rect(int x) const {
        const Rect& s = layout.sections_row;
        const Rect& a = layout.lanes_area;
        return {x - px(6), s.y - px(4), px(12) + 1, a.y + a.h - s.y + px(6)};
    }

    bool paint(std::vector<Rect>& dirty) {
        dirty.clear();
        const View v = view();
        const Rect whole{0, 0, canvas.width(), canvas.height()};
        if (full_redraw || !drawn) {
            dirty.push_back(whole);
        } else {
            const View& d = *drawn;
            if (!(v.header == d.header)) dirty.push_back(layout.status);
            if (!(v.beat == d.beat)) dirty.push_back(layout.beat_card);
            if (!(v.sound == d.sound)) dirty.push_back(layout.sound_card);
            if (!(v.loop == d.loop)) {
                dirty.push_back(layout.facts_card);
                dirty.push_back(layout.strip_card);
            } else if (!(v.playhead == d.playhead)) {
                const Rect before = playhead_rect(d.playhead.x), after = playhead_rect(v.playhead.x);
                if (overlaps(before, after)) {
                    dirty.push_back(unite(before, after));
                } else {
                    dirty.push_back(before);
                    dirty.push_back(after);
                }
            }
            if (!(v.levels == d.levels)) dirty.push_back(layout.levels_card);
            if (!(v.favourites == d.favourites)) dirty.push_back(layout.favourites_card);
        }
        for (Rect& r : dirty) r = intersect(r, whole);
        std::erase_if(dirty, [](const Rect& r) { return empty(r); });
        for (const Rect& r : dirty) {
            canvas.set_clip(r);
            draw_all(v);
        }
        canvas.set_clip(whole);
        full_redraw = false;
        drawn = v;
        return !dirty.empty();
    }

    // --- drawing ------------------------------------------------------------------

    int size(int logical) const { return std::max(1, px(logical)); }

    void text_at(Face f, int logical_size, int x, int baseline, std::string_view s, Color c) {
        fonts.draw(canvas, f, size(logical_size), x, baseline, s, c);
    }
    int baseline_in(const Rect& r, Face f, int logical_size) {
        return r.y + (r.h + fonts.cap_height(f, size(logical_size))) / 2;
    }
    void text_centered(const Rect& r, Face f, int logical_size, std::string_view s, Color c) {
        const int w = fonts.width(f, size(logical_size), s);
        text_at(f, logical_size, r.x + (r.w - w) / 2, baseline_in(r, f, logical_size), s, c);
    }
    void text_left(const Rect& r, Face f, int logical_size, std::string_view s, Color c) {
        const std::string fitted = fonts.fit(f, size(logical_size), s, r.w);
        text_at(f, logical_size, r.x, baseline_in(r, f, logical_size), fitted, c);
    }
    void text_right(const Rect& r, Face f, int logical_size, std::string_view s, Color c) {
        const int w = fonts.width(f, size(logical_size), s);
        text_at(f, logical_size, r.x + r.w - w, baseline_in(r, f, logical_size), s, c);
    }
    void label(const Rect& r, std::string_view s) { text_left(r, Face::bold, 11, s, theme::text_faint); }

    void draw_card(const Rect& r) {
        if (!canvas.visible(r)) return;
        canvas.fill_round(r, px(10), theme::card);
        canvas.frame_round(r, px(10), px(1), theme::card_edge);
    }
    void draw_button(const Rect& r, bool hovered, bool down, Color base = theme::control) {
        const Color c = down ? theme::control_down : hovered ? theme::control_hover : base;
        canvas.fill_round(r, px(8), c);
    }
    void draw_triangle(const Rect& r, bool left, Color c) {
        const int cx = (r.x + r.w / 2) * 16, cy = (r.y + r.h / 2) * 16;
        const int hw = px(5) * 16, hh = px(8) * 16;
        const std::array<Point16, 3> pts =
            left ? std::array<Point16, 3>{{{cx + hw, cy - hh}, {cx - hw, cy}, {cx + hw, cy + hh}}}
                 : std::array<Point16, 3>{{{cx - hw, cy - hh}, {cx + hw, cy}, {cx - hw, cy + hh}}};
        canvas.fill_polygon(pts, c);
    }
    void draw_star(const Rect& r, int radius, Color c) {
        const int cx = r.x * 16 + r.w * 8, cy = r.y * 16 + r.h * 8 + radius;  // optically centred
        std::array<Point16, 10> pts;
        for (size_t k = 0; k < 10; ++k) {
            const int rad = (k % 2 == 0 ? radius : radius * 46 / 100) * 16;
            pts[k] = {cx + STAR_COS[k] * rad / 1000, cy + STAR_SIN[k] * rad / 1000};
        }
        canvas.fill_polygon(pts, c);
    }
    void draw_dot(int cx, int cy, int radius, Color c) {
        canvas.fill_round({cx - radius, cy - radius, 2 * radius, 2 * radius}, radius, c);
    }

    void draw_all(const View& v) {
        canvas.fill(canvas.clip(), theme::background);
        if (canvas.visible(layout.header)) draw_header(v.header);
        if (canvas.visible(layout.beat_card)) draw_beat(v.beat);
        if (canvas.visible(layout.sound_card)) draw_sound(v.sound);
        if (canvas.visible(layout.facts_card)) draw_facts();
        if (canvas.visible(layout.strip_card)) draw_strip(v.playhead);
        if (canvas.visible(layout.levels_card)) draw_levels(v.levels);
        if (canvas.visible(layout.favourites_card)) draw_favourites(v.favourites);
    }

    void draw_header(const HeaderView& h) {
        const Rect& t = layout.title;
        const int base = t.y + px(32);
        const int w = fonts.draw(canvas, Face::bold, size(20), t.x, base, "Korva-Lu", theme::text);
        text_at(Face::regular, 13, t.x + w + px(12), base, "One button, one beat", theme::text_faint);

        const Rect s{layout.status.x, layout.status.y, layout.status.w - px(16), layout.status.h};
        const int cy = s.y + s.h / 2 + px(1);
        std::string message;
        Color c = theme::text_dim;
        switch (h.render) {
            case RenderStatus::idle:
                message = "Waiting for the first loop";
                break;
            case RenderStatus::rendering:
                message = "Rendering\xe2\x80\xa6";
                break;
            case RenderStatus::ready:
                message = "Ready \xc2\xb7 made in " + std::to_string(h.render_ms) + " ms";
                break;
            case RenderStatus::failed:
                message = "Render failed: " + (h.failure.empty() ? std::string("unknown error") : h.failure);
                c = theme::bad;
                break;
        }
        const int room = s.w - px(80);
        message = fonts.fit(Face::regular, size(13), message, room);
        const int tw = fonts.width(Face::regular, size(13), message);
        const int tx = s.x + s.w - tw;
        text_at(Face::regular, 13, tx, baseline_in({s.x, s.y, s.w, s.h + px(2)}, Face::regular, 13), message, c);
        if (h.render == RenderStatus::rendering) {
            // A short bar running along a track: the loop is being made.
            const Rect track{tx - px(12) - px(56), cy - px(2), px(56), px(4)};
            canvas.fill_round(track, px(2), theme::control);
            const Rect old_clip = canvas.clip();
            canvas.set_clip(intersect(old_clip, track));
            canvas.fill_round({track.x + px(h.phase - 18), track.y, px(18), track.h}, px(2), theme::accent);
            canvas.set_clip(old_clip);
        } else {
            const Color dot = h.render == RenderStatus::ready    ? theme::good
                              : h.render == RenderStatus::failed ? theme::bad
                                                                : theme::text_faint;
            draw_dot(tx - px(12), cy, px(4), dot);
        }
    }

    void draw_beat(const BeatView& b) {
        const Layout& l = layout;
        draw_card(l.beat_card);
        const auto is = [&](const Hit& h, Target t) { return h.target == t; };
        draw_button(l.back, is(b.hover, Target::back) && b.can_back, is(b.pressed, Target::back) && b.can_back);
        text_centered(l.back, Face::bold, 20, "\xe2\x86\x90", b.can_back ? theme::text : theme::text_faint);
        draw_button(l.forward, is(b.hover, Target::forward) && b.can_forward,
                    is(b.pressed, Target::forward) && b.can_forward);
        text_centered(l.forward, Face::bold, 20, "\xe2\x86\x92", b.can_forward ? theme::text : theme::text_faint);

        const Color nb = is(b.pressed, Target::new_beat) ? theme::accent_down
                         : is(b.hover, Target::new_beat) ? theme::accent_hover
                                                         : theme::accent;
        canvas.fill_round(l.new_beat, px(10), nb);
        text_centered(l.new_beat, Face::bold, 22, "New beat", theme::on_accent);

        label(l.beat_label, "BEAT NUMBER");
        draw_button(l.prev, is(b.hover, Target::prev), is(b.pressed, Target::prev));
        draw_triangle(l.prev, true, b.beat > BEAT_MIN ? theme::text : theme::text_faint);
        draw_button(l.next, is(b.hover, Target::next), is(b.pressed, Target::next));
        draw_triangle(l.next, false, b.beat < BEAT_MAX ? theme::text : theme::text_faint);

        const Rect& f = l.beat_field;
        canvas.fill_round(f, px(8), theme::well);
        const Color edge = b.refused                             ? theme::bad
                           : b.typing                            ? theme::accent
                           : is(b.hover, Target::beat_field)     ? theme::grid_strong
                                                                 : theme::card_edge;
        canvas.frame_round(f, px(8), b.typing || b.refused ? px(2) : px(1), edge);
        if (b.typing) {
            const std::string shown_text = fonts.fit(Face::bold, size(40), b.text, f.w - px(24));
            const int w = fonts.width(Face::bold, size(40), shown_text);
            const int x = f.x + (f.w - w) / 2;
            const int base = baseline_in(f, Face::bold, 40);
            const int cap = fonts.cap_height(Face::bold, size(40));
            if (b.replace) canvas.fill_round({x - px(4), base - cap - px(6), w + px(8), cap + px(12)}, px(4), 0xff4a3020);
            text_at(Face::bold, 40, x, base, shown_text, b.refused ? theme::bad : theme::text);
            if (!b.replace) canvas.fill({x + w + px(3), base - cap - px(2), px(2), cap + px(4)}, theme::accent);
        } else {
            text_centered(f, Face::bold, 40, std::to_string(b.beat), theme::text);
        }

        const Color star = b.favourite ? theme::star : is(b.hover, Target::star) ? theme::text_dim : theme::text_faint;
        draw_button(l.star, is(b.hover, Target::star), is(b.pressed, Target::star));
        draw_star(l.star, px(12), star);

        if (b.refused)
            text_centered(l.hint, Face::bold, 12, "Not a beat number: type a whole number from 1 to 9999", theme::bad);
        else if (b.typing)
            text_centered(l.hint, Face::regular, 12, "Type a beat number \xc2\xb7 Enter applies \xc2\xb7 Esc cancels",
                          theme::text_dim);
        else
            text_centered(l.hint, Face::regular, 12, "Drag or scroll the number, or click it to type",
                          theme::text_faint);
    }

    void draw_sound(const SoundView& s) {
        const Layout& l = layout;
        draw_card(l.sound_card);
        label(l.sound_label, "SOUND");
        for (size_t i = 0; i < STYLE_COUNT; ++i) {
            const Rect& r = l.styles[i];
            const bool current = s.style == i;
            const bool hovered = s.hover.target == Target::style && s.hover.index == static_cast<int>(i);
            const bool down = s.pressed.target == Target::style && s.pressed.index == static_cast<int>(i);
            if (current) {
                canvas.fill_round(r, px(8), theme::accent_soft);
                canvas.frame_round(r, px(8), px(1), theme::accent);
            } else {
                draw_button(r, hovered, down);
            }
            const std::string name = fonts.fit(current ? Face::bold : Face::regular, size(13),
                                               STYLES[i].display_name, r.w - px(8));
            text_centered(r, current ? Face::bold : Face::regular, 13, name, current ? theme::accent : theme::text);
        }
    }

    void draw_facts() {
        const Layout& l = layout;
        draw_card(l.facts_card);
        const LoopFacts* f = playing.facts.get();
        const char* names[4] = {"STYLE", "BEAT", "TEMPO", "KEY"};
        std::string values[4] = {"\xe2\x80\x94", "\xe2\x80\x94", "\xe2\x80\x94", "\xe2\x80\x94"};
        if (f) {
            values[0] = std::string(STYLES[playing.style % STYLE_COUNT].display_name);
            values[1] = std::to_string(playing.beat);
            values[2] = tempo_text(f->tempo);
            values[3] = f->key_text;
        }
        for (size_t i = 0; i < 4; ++i) {
            const Rect& c = l.fact_cells[i];
            label({c.x, c.y, c.w, px(16)}, names[i]);
            text_left({c.x, c.y + px(18), c.w, px(22)}, Face::bold, 16, values[i], theme::text);
        }
        const Rect& c = l.chords_cell;
        label({c.x, c.y, px(70), c.h}, "CHORDS");
        text_left({c.x + px(70), c.y, c.w - px(70), c.h}, Face::regular, 15,
                  f ? f->chord_text : std::string("\xe2\x80\x94"), theme::text);
    }

    // The outline as 0..255 heights, the loop's loudest column at the top.
    void update_envelope_levels() {
        const LoopFacts* f = playing.facts.get();
        if (f == envelope_facts) return;
        envelope_facts = f;
        float peak = 0.0f;
        if (f)
            for (const auto& stem : f->outline)
                for (float v : stem) peak = std::max(peak, v);
        for (size_t s = 0; s < STEM_COUNT; ++s) {
            envelope_levels[s].clear();
            if (!f || !(peak > 0.0f)) continue;
            for (float v : f->outline[s])
                envelope_levels[s].push_back(static_cast<uint8_t>(std::clamp(v / peak, 0.0f, 1.0f) * 255.0f + 0.5f));
        }
    }

    void draw_strip(const PlayheadView& ph) {
        const Layout& l = layout;
        draw_card(l.strip_card);
        update_envelope_levels();
        const LoopFacts* f = playing.facts.get();

        // Lanes and their names.
        for (size_t s = 0; s < STEM_COUNT; ++s) {
            canvas.fill_round(l.lanes[s], px(4), theme::well);
            text_left(l.lane_labels[s], Face::bold, 11, STEM_NAMES[s], mix(theme::stems[s], theme::card, 64));
        }
        // Bar lines, stronger every four bars.
        const int top = l.numbers_row.y, bottom = l.lanes_area.y + l.lanes_area.h;
        for (size_t bar = 1; bar < LOOP_BARS; ++bar) {
            const int x = l.bar_x(bar);
            canvas.fill({x, top, std::max(1, px(1)), bottom - top}, bar % 4 == 0 ? theme::grid_strong : theme::grid);
        }
        for (size_t bar = 0; bar < LOOP_BARS; ++bar)
            text_at(Face::regular, 10, l.bar_x(bar) + px(4), baseline_in(l.numbers_row, Face::regular, 10),
                    std::to_string(bar + 1), theme::text_faint);
        if (f) {
            // Each chord named where it starts, across the bars it lasts.
            for (size_t start = 0, bar = 1; bar <= LOOP_BARS; ++bar) {
                if (bar < LOOP_BARS && f->bars[bar].chord == f->bars[start].chord) continue;
                const Rect cell{l.bar_x(start) + px(3), l.chords_row.y, l.bar_x(bar) - l.bar_x(start) - px(4),
                                l.chords_row.h};
                const Rect old_clip = canvas.clip();
                canvas.set_clip(intersect(old_clip, cell));
                text_left(cell, Face::regular, 11, f->bars[start].chord, theme::text);
                canvas.set_clip(old_clip);
                start = bar;
            }
        }
        if (f) {
            // The song's sections, one pill per run of bars.
            size_t start = 0;
            for (size_t bar = 1; bar <= LOOP_BARS; ++bar) {
                if (bar < LOOP_BARS && f->bars[bar].section == f->bars[start].section) continue;
                const size_t sec = std::min<size_t>(static_cast<size_t>(f->bars[start].section), 4);
                const Rect pill{l.bar_x(start) + px(1), l.sections_row.y, l.bar_x(bar) - l.bar_x(start) - px(2),
                                l.sections_row.h};
                canvas.fill_round(pill, px(5), theme::sections[sec]);
                text_left(inset(pill, px(7)), Face::bold, 11, theme::section_names[sec], theme::text);
                start = bar;
            }
            // Each stem's level, mirrored about the lane's middle.
            for (size_t s = 0; s < STEM_COUNT; ++s) {
                const Rect& lane = l.lanes[s];
                const std::vector<uint8_t>& levels = envelope_levels[s];
                if (levels.empty()) continue;
                const Rect a = intersect(inset(lane, px(1)), canvas.clip());
                const int mid2 = 2 * lane.y + lane.h, half = lane.h / 2 - px(2);
                const Color body = with_alpha(theme::stems[s], 210);
                const int span = std::max(1, l.bars_x1 - l.bars_x0);
                for (int x = a.x; x < a.x + a.w; ++x) {
                    const size_t col = static_cast<size_t>(
                        std::clamp<int64_t>(static_cast<int64_t>(x - l.bars_x0) * static_cast<int64_t>(levels.size()) / span,
                                            0, static_cast<int64_t>(levels.size()) - 1));
                    const int h = std::max(1, levels[col] * half / 255);
                    canvas.fill({x, (mid2 - 2 * h) / 2, 1, 2 * h}, body);
                }
            }
        } else {
            text_centered(l.lanes_area, Face::regular, 13, "The loop shows here once it is made", theme::text_faint);
        }
        if (ph.shown) {
            const Color c = ph.sounding ? theme::playhead : theme::text_faint;
            canvas.fill({ph.x - px(1), l.sections_row.y, std::max(2, px(2)), bottom - l.sections_row.y}, c);
            const int x16 = ph.x * 16, y16 = (l.sections_row.y - px(3)) * 16, w16 = px(6) * 16;
            const std::array<Point16, 3> head = {{{x16 - w16, y16}, {x16 + w16, y16}, {x16, y16 + w16 + px(2) * 16}}};
            canvas.fill_polygon(head, c);
        }
    }

    void draw_levels(const LevelsView& v) {
        const Layout& l = layout;
        draw_card(l.levels_card);
        label(l.levels_label, "LEVELS");
        text_right(l.levels_label, Face::regular, 11, "Shift: fine \xc2\xb7 double-click: 0 dB", theme::text_faint);
        for (size_t s = 0; s < STEM_COUNT; ++s) {
            const Rect& row = l.fader_rows[s];
            const Rect& t = l.fader_tracks[s];
            const bool hovered = v.hover.target == Target::fader && v.hover.index == static_cast<int>(s);
            const bool down = v.pressed.target == Target::fader && v.pressed.index == static_cast<int>(s);
            const int cy = row.y + row.h / 2;
            draw_dot(row.x + px(4), cy, px(4), theme::stems[s]);
            text_left({row.x + px(16), row.y, px(60), row.h}, Face::regular, 13, STEM_NAMES[s], theme::text);

            const int r = knob_radius();
            const Rect groove{t.x + r - px(3), cy - px(3), t.w - 2 * r + px(6), px(6)};
            canvas.fill_round(groove, px(3), theme::well);
            const int kx = knob_x(s);
            canvas.fill_round({groove.x, groove.y, kx - groove.x, groove.h}, px(3), with_alpha(theme::stems[s], 200));
            // 0 dB, where a double click puts the fader.
            const int zero = t.x + r + static_cast<int>(gain_to_normalized(1.0f) * (t.w - 2 * r) + 0.5f);
            canvas.fill({zero, cy + px(5), std::max(1, px(1)), px(5)}, theme::text_faint);
            const Color knob = down ? theme::accent : hovered ? 0xffffffff : 0xffd7dbe4;
            draw_dot(kx, cy, r, knob);
            text_right(l.fader_values[s], Face::regular, 13, level_text(v.values[s]),
                       v.values[s] > 0.0 ? theme::text_dim : theme::text_faint);
        }
    }

    void draw_favourites(const FavouritesView& v) {
        const Layout& l = layout;
        draw_card(l.favourites_card);
        const std::vector<Favourite> empty_list;
        const std::vector<Favourite>& list = ctx.favourites ? ctx.favourites->list() : empty_list;
        const std::string title = list.empty() ? "FAVOURITES" : "FAVOURITES  " + std::to_string(list.size());
        label(l.favourites_label, title);
        if (ctx.favourites && !ctx.favourites->message().empty() && !list.empty()) {
            const int tw = fonts.width(Face::bold, size(11), title) + px(16);
            const Rect& fl = l.favourites_label;
            const std::string note =
                fonts.fit(Face::regular, size(11), ctx.favourites->message(), fl.w - tw);
            text_right(fl, Face::regular, 11, note, theme::warn);
        }
        const Rect& area = l.favourites_list;
        if (favourites_message_shown()) {
            const Rect msg{area.x + px(6), area.y, area.w - px(12), px(20)};
            text_left(msg, Face::bold, 12, "Favourites file damaged", theme::warn);
            // The message in as many lines as it needs, broken at spaces.
            const std::string& m = ctx.favourites->message();
            int y = msg.y + px(22);
            size_t pos = 0;
            while (pos < m.size() && y + px(18) <= area.y + area.h + px(4)) {
                size_t end = m.size();
                while (end > pos && fonts.width(Face::regular, size(12), m.substr(pos, end - pos)) > msg.w) {
                    const size_t space = m.rfind(' ', end - 1);
                    end = space == std::string::npos || space <= pos ? pos : space;
                }
                if (end == pos) end = m.size();
                text_left({msg.x, y, msg.w, px(18)}, Face::regular, 12, m.substr(pos, end - pos), theme::text_dim);
                pos = end + 1;
                y += px(18);
            }
            return;
        }
        if (list.empty()) {
            text_left({area.x + px(6), area.y, area.w - px(12), px(22)}, Face::regular, 13, "No favourites yet.",
                      theme::text_dim);
            text_left({area.x + px(6), area.y + px(22), area.w - px(12), px(22)}, Face::regular, 12,
                      "The star beside the beat number keeps the beat playing now.", theme::text_faint);
            return;
        }
        for (size_t i = 0; i < list.size(); ++i) {
            const Rect r = favourite_rect(i);
            if (empty(r)) continue;
            const bool current = list[i] == v.current;
            const bool hovered = v.hover.target == Target::favourite && v.hover.index == static_cast<int>(i);
            if (current || hovered) canvas.fill_round(r, px(6), current ? theme::accent_soft : theme::control_hover);
            draw_star({r.x + px(4), r.y, px(16), r.h}, px(6), current ? theme::star : theme::text_faint);
            const std::string number = std::to_string(list[i].beat);
            const int nw = fonts.width(Face::bold, size(13), number);
            const Rect name{r.x + px(24), r.y, r.w - px(32) - nw - px(6), r.h};
            text_left(name, Face::regular, 13, STYLES[list[i].style].display_name, current ? theme::accent : theme::text);
            text_right({r.x, r.y, r.w - px(8), r.h}, Face::bold, 13, number, current ? theme::accent : theme::text);
        }
        if (favourites_max_scroll() > 0) {
            // Where the visible rows sit in the whole list.
            const int rows = static_cast<int>(favourites_max_scroll() + favourite_rows_visible());
            const int h = area.h * static_cast<int>(favourite_rows_visible()) / rows;
            const int y = area.y + (area.h - h) * static_cast<int>(v.scroll) / static_cast<int>(favourites_max_scroll());
            canvas.fill_round({area.x + area.w + px(2), y, px(3), h}, px(1), theme::grid_strong);
        }
    }
};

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
    if (!impl_->drag.active) impl_->hover = {};
}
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
        case Control::fader: return i < STEM_COUNT ? l.fader_tracks[i] : Rect{0, 0, 0, 0};
        case Control::favourite:
            if (!impl_->ctx.favourites || i >= impl_->ctx.favourites->list().size()) return {0, 0, 0, 0};
            return impl_->favourite_rect(i);
    }
    return {0, 0, 0, 0};
}
bool EditorUi::typing() const { return impl_->typing; }
const std::string& EditorUi::typed_text() const { return impl_->text; }

}  // namespace korva::plugin::editor
