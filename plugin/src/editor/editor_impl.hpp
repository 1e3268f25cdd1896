#pragma once
// The editor's inner state, shared by its event handling (editor_ui.cpp) and
// its drawing (editor_paint.cpp). Private to the library.
#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "beat_history.hpp"
#include "canvas.hpp"
#include "editor_ui.hpp"
#include "favourites.hpp"
#include "font.hpp"
#include "layout.hpp"
#include "theme.hpp"

namespace korva::plugin::editor {

enum class Target : uint8_t {
    none, back, new_beat, forward, prev, beat_field, next, star, style, key_prev, key_value, key_next, fader, favourite,
    drag_handle  // index: the DragItem
};

struct Hit {
    Target target = Target::none;
    int index = 0;
    friend bool operator==(const Hit&, const Hit&) = default;
};

constexpr uint32_t BEAT_MIN = 1, BEAT_MAX = 9999;

inline uint32_t beat_of(double normalized) {
    const double b = std::floor(std::clamp(normalized, 0.0, 1.0) * 9998.0 + 0.5) + 1.0;
    return static_cast<uint32_t>(b);
}
inline double beat_normalized(uint32_t beat) { return static_cast<double>(beat - 1) / 9998.0; }
inline uint32_t style_of(double normalized) {
    return static_cast<uint32_t>(
        std::floor(std::clamp(normalized, 0.0, 1.0) * static_cast<double>(STYLE_COUNT - 1) + 0.5));
}
inline double style_normalized(uint32_t style) {
    return static_cast<double>(style) / static_cast<double>(STYLE_COUNT - 1);
}

inline ParamIndex stem_param(size_t stem) {
    return static_cast<ParamIndex>(static_cast<size_t>(ParamIndex::drums) + stem);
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
struct StyleView {
    uint32_t style = 0, key = 0;
    Hit hover, pressed;
    friend bool operator==(const StyleView&, const StyleView&) = default;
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
struct DragView {
    bool shown = false;  // there is a writer, so there are handles
    bool loop = false;   // a loop plays: the handles work
    Hit hover, pressed;
    int writing = -1;    // the handle whose files are being written, and how far (percent)
    int percent = 0;
    std::string line;    // for the status line: what a handle carries, progress, or why it failed
    bool failed = false;
    friend bool operator==(const DragView&, const DragView&) = default;
};
struct View {
    HeaderView header;
    DragView drag;
    BeatView beat;
    StyleView style;
    LoopView loop;
    PlayheadView playhead;
    LevelsView levels;
    FavouritesView favourites;
};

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

    // A drag handle held: its files are asked for at once, and the drag
    // starts from the timer once the pointer has moved and they are written.
    DragPlatform* drag_platform = nullptr;
    struct DragHold {
        bool active = false, moved = false;
        DragOrder order;
        int x0 = 0, y0 = 0;
    } drag_hold;
    DragStatus drag_status;   // the writer's, as of the last tick
    std::string drag_failure; // shown until the next press

    bool typing = false, refused = false;
    bool replace = false;  // the text shows the current beat, selected: typing replaces it
    std::string text;
    size_t favourites_scroll = 0;
    std::vector<uint8_t> envelope_levels[STEM_COUNT];
    const LoopFacts* envelope_facts = nullptr;

    explicit Impl(const EditorContext& c);

    uint32_t beat() const { return beat_of(shown[static_cast<size_t>(ParamIndex::beat)]); }
    uint32_t style() const { return style_of(shown[static_cast<size_t>(ParamIndex::style)]); }
    // The "Key" choice: 0 for Auto, then the twelve minor keys.
    uint32_t key_choice() const;
    void step_key(int steps);
    Favourite current() const { return {style(), beat()}; }
    int px(int logical) const { return layout.px(logical); }

    void relayout(int w, int h, int scale256);

    // --- edits -------------------------------------------------------------

    void edit(ParamIndex p, double normalized);
    void set_beat(uint32_t b);
    void set_style(uint32_t s);
    // Goes to a style and beat, moving the history or not.
    void go_to(Favourite f, bool record);
    void step_beat(int steps);

    void drag_perform(double normalized);
    void drag_end();

    // Opens the field with the current beat selected, or with a first digit.
    void start_typing(std::string initial);
    void stop_typing();
    void apply_typed();

    // --- geometry of the moving parts ----------------------------------------

    int knob_radius() const { return px(7); }
    int knob_x(size_t stem) const;
    double fader_at(size_t stem, int x) const;
    size_t favourite_rows_visible() const;
    Rect favourite_rect(size_t i) const;
    size_t favourites_max_scroll() const;
    // The whole message takes the list's place while the list is empty; beside
    // a list it is one line by the title.
    bool favourites_message_shown() const;

    Hit hit_test(int x, int y) const;

    // --- drag handles (drag_handles.cpp) ----------------------------------------

    Rect drag_handle_rect(size_t item) const;
    Rect drag_title_rect() const;
    Hit drag_hit(int x, int y) const;
    std::optional<DragOrder> drag_order(DragItem item) const;
    void drag_press(const Hit& h, int x, int y);
    void drag_move(int x, int y);
    // The end of a hold without a drag; true when a handle was held.
    bool drag_release();
    void drag_tick();
    DragView drag_view() const;
    void dirty_drag(const DragView& now, const DragView& before, std::vector<Rect>& dirty) const;
    void draw_drag(const DragView& v);

    // --- events ---------------------------------------------------------------

    void mouse_down(int x, int y, unsigned mods, int clicks);

    void mouse_move(int x, int y, unsigned mods);

    void mouse_up(int x, int y);

    void wheel(int x, int y, double steps, unsigned mods);

    void key(Key k, char32_t ch, unsigned mods);

    void tick();

    // --- what shows -------------------------------------------------------------

    Hit within(Hit h, std::initializer_list<Target> targets) const;

    int playhead_x() const;

    View view() const;

    Rect playhead_rect(int x) const;

    bool paint(std::vector<Rect>& dirty);

    // --- drawing ------------------------------------------------------------------

    int size(int logical) const { return std::max(1, px(logical)); }

    void text_at(Face f, int logical_size, int x, int baseline, std::string_view s, Color c);
    int baseline_in(const Rect& r, Face f, int logical_size);
    void text_centered(const Rect& r, Face f, int logical_size, std::string_view s, Color c);
    void text_left(const Rect& r, Face f, int logical_size, std::string_view s, Color c);
    void text_right(const Rect& r, Face f, int logical_size, std::string_view s, Color c);
    void label(const Rect& r, std::string_view s) { text_left(r, Face::bold, 11, s, theme::text_faint); }

    void draw_card(const Rect& r);
    void draw_button(const Rect& r, bool hovered, bool down, Color base = theme::control);
    // Pointing left or right, centred in r; half sizes in logical pixels.
    void draw_triangle(const Rect& r, bool left, Color c, int half_width = 5, int half_height = 8);
    void draw_star(const Rect& r, int radius, Color c);
    void draw_dot(int cx, int cy, int radius, Color c);

    void draw_all(const View& v);

    void draw_header(const HeaderView& h);

    void draw_beat(const BeatView& b);
    const char* beat_hint(const BeatView& b) const;

    void draw_style(const StyleView& s);

    void draw_facts();

    // The outline as 0..255 heights, the loop's loudest column at the top.
    void update_envelope_levels();

    void draw_strip(const PlayheadView& ph);

    void draw_levels(const LevelsView& v);

    void draw_favourites(const FavouritesView& v);
};

}  // namespace korva::plugin::editor
