// The drag handles: MIDI, Audio and all stems at the right of the loop's
// facts, and each stem's name beside its lane. A press asks the writer for
// the handle's files; once they are written and the pointer has moved, the
// window's drag and drop offers them. The status line says what a handle
// carries, how far the writing is, or why it failed.
#include <cstdlib>
#include <tuple>

#include "editor_impl.hpp"
#include "param_text.hpp"

namespace korva::plugin::editor {

namespace {

constexpr size_t FIRST_STEM = static_cast<size_t>(DragItem::drums);
bool is_stem_item(size_t item) { return item >= FIRST_STEM && item < FIRST_STEM + STEM_COUNT; }
// The facts card's three, left to right.
constexpr std::array<DragItem, 3> CARD_ITEMS = {DragItem::midi, DragItem::audio, DragItem::stems};
constexpr std::array<std::string_view, 3> CARD_NAMES = {"MIDI", "Audio", "Stems"};

int card_place(size_t item) {
    for (size_t k = 0; k < CARD_ITEMS.size(); ++k)
        if (static_cast<size_t>(CARD_ITEMS[k]) == item) return static_cast<int>(k);
    return -1;
}

}  // namespace

Rect EditorUi::Impl::drag_handle_rect(size_t item) const {
    const Layout& l = layout;
    if (is_stem_item(item)) return l.lane_labels[item - FIRST_STEM];
    const int k = card_place(item);
    const int w = px(54), gap = px(6);
    const int right = l.chords_cell.x + l.chords_cell.w;
    const int x = right - (3 - k) * w - (2 - k) * gap;
    return {x, l.fact_cells[0].y + px(18), w, px(24)};
}

Rect EditorUi::Impl::drag_title_rect() const {
    const Rect first = drag_handle_rect(static_cast<size_t>(CARD_ITEMS[0]));
    const Rect last = drag_handle_rect(static_cast<size_t>(CARD_ITEMS[2]));
    return {first.x, layout.fact_cells[0].y, last.x + last.w - first.x, px(16)};
}

Hit EditorUi::Impl::drag_hit(int x, int y) const {
    if (!ctx.drag_files) return {};
    for (size_t i = 0; i < DRAG_ITEM_COUNT; ++i)
        if (contains(drag_handle_rect(i), x, y)) return {Target::drag_handle, static_cast<int>(i)};
    return {};
}

std::optional<DragOrder> EditorUi::Impl::drag_order(DragItem item) const {
    const LoopFacts* f = playing.facts.get();
    if (!f || playing.key.sample_rate <= 0.0f) return std::nullopt;
    DragOrder order;
    order.key = playing.key;
    order.tempo = f->tempo;
    order.key_text = f->key_text;
    order.item = item;
    for (size_t s = 0; s < STEM_COUNT; ++s) order.gains[s] = normalized_to_gain(static_cast<float>(shown[static_cast<size_t>(stem_param(s))]));
    return order;
}

void EditorUi::Impl::drag_press(const Hit& h, int x, int y) {
    drag_failure.clear();
    const std::optional<DragOrder> order = drag_order(static_cast<DragItem>(h.index));
    if (!order || !ctx.drag_files) {
        pressed = {};
        return;
    }
    drag_hold = {true, false, *order, x, y};
    ctx.drag_files->prepare(*order);
    drag_status = ctx.drag_files->status();
}

void EditorUi::Impl::drag_move(int x, int y) {
    if (!drag_hold.active) return;
    if (std::abs(x - drag_hold.x0) > px(4) || std::abs(y - drag_hold.y0) > px(4)) drag_hold.moved = true;
}

bool EditorUi::Impl::drag_release() {
    if (!drag_hold.active) return false;
    drag_hold.active = false;
    return true;
}

void EditorUi::Impl::drag_tick() {
    if (!ctx.drag_files) return;
    drag_status = ctx.drag_files->status();
    if (!drag_hold.active || !(drag_status.order == drag_hold.order)) return;
    if (drag_status.state == DragState::failed) {
        drag_failure = drag_status.message;
        drag_hold.active = false;
        pressed = {};
        return;
    }
    if (drag_status.state != DragState::ready || !drag_hold.moved || !drag_platform) return;
    // The platform runs the drag to its end (a drop, a refusal or Escape);
    // the button is up by then.
    const std::vector<std::string> paths = drag_status.paths;
    drag_hold.active = false;
    pressed = {};
    hover = {};
    drag_platform->drag_files(paths);
}

DragView EditorUi::Impl::drag_view() const {
    DragView v;
    v.shown = ctx.drag_files != nullptr;
    if (!v.shown) return v;
    v.loop = playing.facts != nullptr;
    v.hover = within(hover, {Target::drag_handle});
    v.pressed = within(pressed, {Target::drag_handle});
    if (!drag_failure.empty()) {
        v.line = drag_failure;
        v.failed = true;
    } else if (drag_hold.active && drag_status.order == drag_hold.order && drag_status.state == DragState::writing) {
        v.writing = static_cast<int>(drag_hold.order.item);
        v.percent = static_cast<int>(std::clamp(drag_status.fraction, 0.0f, 1.0f) * 100.0f);
        v.line = "Writing the files for the drag\xe2\x80\xa6 " + std::to_string(v.percent) + " %";
    } else if (v.hover.target == Target::drag_handle) {
        if (const auto order = drag_order(static_cast<DragItem>(v.hover.index)))
            v.line = "Drag " + drag_label(*order);
    }
    return v;
}

void EditorUi::Impl::dirty_drag(const DragView& now, const DragView& before, std::vector<Rect>& dirty) const {
    if (now == before || !now.shown) return;
    if (now.line != before.line || now.failed != before.failed) dirty.push_back(layout.status);
    for (size_t i = 0; i < DRAG_ITEM_COUNT; ++i) {
        const auto held = [&](const DragView& v) {
            return std::make_tuple(v.hover == Hit{Target::drag_handle, static_cast<int>(i)},
                                   v.pressed == Hit{Target::drag_handle, static_cast<int>(i)},
                                   v.writing == static_cast<int>(i) ? v.percent : -1, v.loop);
        };
        if (held(now) != held(before)) dirty.push_back(drag_handle_rect(i));
    }
}

void EditorUi::Impl::draw_drag(const DragView& v) {
    if (!v.shown) return;
    // Over the render's status while there is something to say.
    if (!v.line.empty() && canvas.visible(layout.status)) {
        const Rect s{layout.status.x, layout.status.y, layout.status.w - px(16), layout.status.h};
        canvas.fill(layout.status, theme::background);
        const std::string line = fonts.fit(Face::regular, size(13), v.line, s.w);
        const int tw = fonts.width(Face::regular, size(13), line);
        text_at(Face::regular, 13, s.x + s.w - tw, baseline_in({s.x, s.y, s.w, s.h + px(2)}, Face::regular, 13), line,
                v.failed ? theme::bad : theme::text_dim);
    }
    const Rect title = drag_title_rect();
    if (canvas.visible(title)) label(title, "DRAG OUT");
    for (size_t i = 0; i < DRAG_ITEM_COUNT; ++i) {
        const Rect r = drag_handle_rect(i);
        if (!canvas.visible(r)) continue;
        const Hit me{Target::drag_handle, static_cast<int>(i)};
        const bool hovered = v.loop && v.hover == me, down = v.loop && v.pressed == me;
        if (is_stem_item(i)) {
            // The stem's name beside its lane, with a grip: drag it out.
            const size_t s = i - FIRST_STEM;
            canvas.fill(r, theme::card);
            if (hovered || down) canvas.fill_round(r, px(4), mix(theme::stems[s], theme::card, down ? 176 : 208));
            const Color c = mix(theme::stems[s], theme::card, hovered || down ? 0 : 64);
            text_left({r.x + px(11), r.y, r.w - px(11), r.h}, Face::bold, 11, STEM_NAMES[s], c);
            const int gx = r.x + px(3), gy = r.y + r.h / 2 - px(4);
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 2; ++col)
                    canvas.fill({gx + col * px(3), gy + row * px(3), std::max(1, px(1)) + 1, std::max(1, px(1)) + 1},
                                mix(c, theme::card, 96));
        } else {
            draw_button(r, hovered, down);
            if (v.writing == static_cast<int>(i)) {
                const Rect old_clip = canvas.clip();
                canvas.set_clip(intersect(old_clip, {r.x, r.y, r.w * v.percent / 100, r.h}));
                canvas.fill_round(r, px(6), with_alpha(theme::accent, 110));
                canvas.set_clip(old_clip);
            }
            text_centered(r, Face::bold, 12, CARD_NAMES[static_cast<size_t>(card_place(i))],
                          v.loop ? theme::text : theme::text_faint);
        }
    }
}

}  // namespace korva::plugin::editor
