#pragma once
// The whole editor without a window: it draws itself into a pixel buffer and
// takes mouse and key events in that buffer's pixels. The platform layer
// creates one per open view, sizes it, forwards events, calls tick() from
// its timer and shows the rectangles paint() reports.
//
// All calls come from one thread (the host's UI thread).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor_context.hpp"
#include "geometry.hpp"

namespace korva::plugin::editor {

enum Mods : unsigned { none = 0, shift = 1, ctrl = 2, alt = 4 };
enum class Key { left, right, up, down, enter, escape, backspace, del, tab, home, end, character };

// The controls, for finding them on screen (tests, the real-window check).
enum class Control {
    back, new_beat, forward, prev, beat_field, next, star, style, key_prev, key_next, fader, favourite,
    drag_handle  // index: the DragItem
};

class EditorUi {
public:
    // Logical pixels (physical pixels at content scale 1).
    static constexpr int min_width = 860, min_height = 640;
    static constexpr int default_width = 1000, default_height = 700;
    static constexpr int max_width = 2400, max_height = 1600;

    // The context's objects must outlive the editor.
    explicit EditorUi(const EditorContext& context);
    ~EditorUi();
    EditorUi(const EditorUi&) = delete;
    EditorUi& operator=(const EditorUi&) = delete;

    // Physical pixels and content scale (1 on a normal screen, 2 on a
    // high-DPI one). Starts at the default size, scale 1.
    void resize(int width, int height, double scale);
    // Redraws what changed since the last call and says where; false (and
    // no rectangles) when nothing did. The first call after a resize redraws
    // everything.
    bool paint(std::vector<Rect>& dirty);
    // 0xAARRGGBB, rows top-down, stride = width.
    const uint32_t* pixels() const;
    int width() const;
    int height() const;

    // Positions in physical pixels; clicks is 2 for a double click.
    void mouse_down(int x, int y, unsigned mods, int clicks);
    void mouse_up(int x, int y, unsigned mods);
    void mouse_move(int x, int y, unsigned mods);
    void mouse_leave();
    // steps: wheel notches, positive away from the user (up).
    void wheel(int x, int y, double steps, unsigned mods);
    // ch is the typed character for Key::character.
    void key(Key k, char32_t ch, unsigned mods);
    // From the platform's timer, 30 to 60 times a second: takes in parameter
    // changes from the host and what plays, and moves the indicators.
    void tick();

    // Where a control is, in physical pixels (index: the style, the stem, or
    // the favourite's place in the list). Empty when it is not on screen.
    Rect where(Control control, int index = 0) const;

    // The window's drag and drop, for the drag handles; null while there is
    // none. The platform must outlive its use here.
    void set_drag_platform(DragPlatform* platform);

    // What the beat number field holds while typing (tests and tools).
    bool typing() const;
    const std::string& typed_text() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korva::plugin::editor
