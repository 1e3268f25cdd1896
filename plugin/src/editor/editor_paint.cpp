// The editor's drawing: what each part shows, which parts changed, and how
// each is drawn.
#include <cstdio>

#include "editor_impl.hpp"
#include "param_text.hpp"

namespace korva::plugin::editor {

namespace {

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

constexpr std::array<int, 10> STAR_COS = {0, 588, 951, 951, 588, 0, -588, -951, -951, -588};
constexpr std::array<int, 10> STAR_SIN = {-1000, -809, -309, 309, 809, 1000, 809, 309, -309, -809};

}  // namespace

Hit EditorUi::Impl::within(Hit h, std::initializer_list<Target> targets) const {
    for (Target t : targets)
        if (h.target == t) return h;
    return {};
}

int EditorUi::Impl::playhead_x() const {
    const double p = std::clamp(playing.position, 0.0, 1.0);
    return layout.bars_x0 + static_cast<int>(p * (layout.bars_x1 - layout.bars_x0));
}

View EditorUi::Impl::view() const {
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
    v.style.style = style();
    v.style.key = key_choice();
    v.style.hover = within(hover, {Target::style, Target::key_prev, Target::key_value, Target::key_next});
    v.style.pressed = within(pressed, {Target::style, Target::key_prev, Target::key_value, Target::key_next});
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
    v.drag = drag_view();
    return v;
}

Rect EditorUi::Impl::playhead_rect(int x) const {
    const Rect& s = layout.sections_row;
    const Rect& a = layout.lanes_area;
    return {x - px(6), s.y - px(4), px(12) + 1, a.y + a.h - s.y + px(6)};
}

bool EditorUi::Impl::paint(std::vector<Rect>& dirty) {
    dirty.clear();
    const View v = view();
    const Rect whole{0, 0, canvas.width(), canvas.height()};
    if (full_redraw || !drawn) {
        dirty.push_back(whole);
    } else {
        const View& d = *drawn;
        if (!(v.header == d.header)) dirty.push_back(layout.status);
        if (!(v.beat == d.beat)) dirty.push_back(layout.beat_card);
        if (!(v.style == d.style)) dirty.push_back(layout.style_card);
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
        dirty_drag(v.drag, d.drag, dirty);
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

void EditorUi::Impl::text_at(Face f, int logical_size, int x, int baseline, std::string_view s, Color c) {
    fonts.draw(canvas, f, size(logical_size), x, baseline, s, c);
}

int EditorUi::Impl::baseline_in(const Rect& r, Face f, int logical_size) {
    return r.y + (r.h + fonts.cap_height(f, size(logical_size))) / 2;
}

void EditorUi::Impl::text_centered(const Rect& r, Face f, int logical_size, std::string_view s, Color c) {
    const int w = fonts.width(f, size(logical_size), s);
    text_at(f, logical_size, r.x + (r.w - w) / 2, baseline_in(r, f, logical_size), s, c);
}

void EditorUi::Impl::text_left(const Rect& r, Face f, int logical_size, std::string_view s, Color c) {
    const std::string fitted = fonts.fit(f, size(logical_size), s, r.w);
    text_at(f, logical_size, r.x, baseline_in(r, f, logical_size), fitted, c);
}

void EditorUi::Impl::text_right(const Rect& r, Face f, int logical_size, std::string_view s, Color c) {
    const int w = fonts.width(f, size(logical_size), s);
    text_at(f, logical_size, r.x + r.w - w, baseline_in(r, f, logical_size), s, c);
}

void EditorUi::Impl::draw_card(const Rect& r) {
    if (!canvas.visible(r)) return;
    canvas.fill_round(r, px(10), theme::card);
    canvas.frame_round(r, px(10), px(1), theme::card_edge);
}

void EditorUi::Impl::draw_button(const Rect& r, bool hovered, bool down, Color base) {
    const Color c = down ? theme::control_down : hovered ? theme::control_hover : base;
    canvas.fill_round(r, px(8), c);
}

void EditorUi::Impl::draw_triangle(const Rect& r, bool left, Color c, int half_width, int half_height) {
    const int cx = (r.x + r.w / 2) * 16, cy = (r.y + r.h / 2) * 16;
    const int hw = px(half_width) * 16, hh = px(half_height) * 16;
    const std::array<Point16, 3> pts =
        left ? std::array<Point16, 3>{{{cx + hw, cy - hh}, {cx - hw, cy}, {cx + hw, cy + hh}}}
             : std::array<Point16, 3>{{{cx - hw, cy - hh}, {cx + hw, cy}, {cx - hw, cy + hh}}};
    canvas.fill_polygon(pts, c);
}

void EditorUi::Impl::draw_star(const Rect& r, int radius, Color c) {
    const int cx = r.x * 16 + r.w * 8, cy = r.y * 16 + r.h * 8 + radius;  // optically centred
    std::array<Point16, 10> pts;
    for (size_t k = 0; k < 10; ++k) {
        const int rad = (k % 2 == 0 ? radius : radius * 46 / 100) * 16;
        pts[k] = {cx + STAR_COS[k] * rad / 1000, cy + STAR_SIN[k] * rad / 1000};
    }
    canvas.fill_polygon(pts, c);
}

void EditorUi::Impl::draw_dot(int cx, int cy, int radius, Color c) {
    canvas.fill_round({cx - radius, cy - radius, 2 * radius, 2 * radius}, radius, c);
}

void EditorUi::Impl::draw_all(const View& v) {
    canvas.fill(canvas.clip(), theme::background);
    if (canvas.visible(layout.header)) draw_header(v.header);
    if (canvas.visible(layout.beat_card)) draw_beat(v.beat);
    if (canvas.visible(layout.style_card)) draw_style(v.style);
    if (canvas.visible(layout.facts_card)) draw_facts();
    if (canvas.visible(layout.strip_card)) draw_strip(v.playhead);
    if (canvas.visible(layout.levels_card)) draw_levels(v.levels);
    if (canvas.visible(layout.favourites_card)) draw_favourites(v.favourites);
    draw_drag(v.drag);
}

void EditorUi::Impl::draw_header(const HeaderView& h) {
    const Rect& t = layout.title;
    const int base = t.y + px(32);
    const int w = fonts.draw(canvas, Face::bold, size(20), t.x, base, "Korva-Lu", theme::text);
    text_at(Face::regular, 13, t.x + w + px(12), base, "One button, one beat", theme::text_faint);

    const Rect s{layout.status.x, layout.status.y, layout.status.w - px(16), layout.status.h};
    const int cy = s.y + s.h / 2 + px(1);
    std::string message;
    Color c = theme::text_dim;
    switch (h.render) {
        case RenderStatus::idle: message = "Waiting for the first loop"; break;
        case RenderStatus::rendering: message = "Rendering\xe2\x80\xa6"; break;
        case RenderStatus::ready: message = "Ready \xc2\xb7 made in " + std::to_string(h.render_ms) + " ms"; break;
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

void EditorUi::Impl::draw_beat(const BeatView& b) {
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
    const Color edge = b.refused                         ? theme::bad
                       : b.typing                        ? theme::accent
                       : is(b.hover, Target::beat_field) ? theme::grid_strong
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
        text_centered(l.hint, Face::regular, 12, beat_hint(b),
                      b.hover.target == Target::none || b.hover.target == Target::beat_field ? theme::text_faint
                                                                                             : theme::text_dim);
}

// What the control under the mouse does, in the line below the number.
const char* EditorUi::Impl::beat_hint(const BeatView& b) const {
    switch (b.hover.target) {
        case Target::back: return b.can_back ? "Back to the beat before" : "No beat before this one yet";
        case Target::forward:
            return b.can_forward ? "Forward to the next beat you went back from" : "Nothing to go forward to";
        case Target::new_beat: return "Another beat of this style, drawn at random";
        case Target::prev: return "One beat down (or the left arrow key)";
        case Target::next: return "One beat up (or the right arrow key)";
        case Target::star: return b.favourite ? "Drop this beat from the favourites" : "Keep this beat as a favourite";
        default: return "Drag or scroll the number, or click it to type";
    }
}

void EditorUi::Impl::draw_style(const StyleView& s) {
    const Layout& l = layout;
    draw_card(l.style_card);
    label(l.style_label, "SOUND");
    // The key the loops are made in: Auto (each beat's own) or a minor key.
    text_right(l.key_label, Face::bold, 11, "KEY", theme::text_faint);
    const auto key_button = [&](const Rect& r, Target t, bool left, bool enabled) {
        draw_button(r, s.hover.target == t && enabled, s.pressed.target == t && enabled);
        const Rect g = inset(r, px(4));
        draw_triangle(g, left, enabled ? theme::text : theme::text_faint, 3, 5);
    };
    key_button(l.key_prev, Target::key_prev, true, s.key > 0);
    key_button(l.key_next, Target::key_next, false, s.key + 1 < KEY_CHOICES);
    if (s.hover.target == Target::key_value) canvas.fill_round(l.key_value, px(6), theme::control_hover);
    text_centered(l.key_value, s.key ? Face::bold : Face::regular, 12, key_choice_name(s.key),
                  s.key ? theme::accent : theme::text);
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
        const std::string name =
            fonts.fit(current ? Face::bold : Face::regular, size(13), STYLES[i].display_name, r.w - px(8));
        text_centered(r, current ? Face::bold : Face::regular, 13, name, current ? theme::accent : theme::text);
    }
}

void EditorUi::Impl::draw_facts() {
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

void EditorUi::Impl::update_envelope_levels() {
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

void EditorUi::Impl::draw_strip(const PlayheadView& ph) {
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
                const size_t col = static_cast<size_t>(std::clamp<int64_t>(
                    static_cast<int64_t>(x - l.bars_x0) * static_cast<int64_t>(levels.size()) / span, 0,
                    static_cast<int64_t>(levels.size()) - 1));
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

void EditorUi::Impl::draw_levels(const LevelsView& v) {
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

void EditorUi::Impl::draw_favourites(const FavouritesView& v) {
    const Layout& l = layout;
    draw_card(l.favourites_card);
    const std::vector<Favourite> empty_list;
    const std::vector<Favourite>& list = ctx.favourites ? ctx.favourites->list() : empty_list;
    const std::string title = list.empty() ? "FAVOURITES" : "FAVOURITES  " + std::to_string(list.size());
    label(l.favourites_label, title);
    if (ctx.favourites && !ctx.favourites->message().empty() && !list.empty()) {
        const int tw = fonts.width(Face::bold, size(11), title) + px(16);
        const Rect& fl = l.favourites_label;
        const std::string note = fonts.fit(Face::regular, size(11), ctx.favourites->message(), fl.w - tw);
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

}  // namespace korva::plugin::editor
