#pragma once
// The platform half of the editor: a child window of the host's that shows
// the editor's pixels and feeds it the mouse, the wheel, the keys and a timer.
// One implementation per platform (editor_window_x11.cpp,
// editor_window_win32.cpp), for any plug-in format: the format's view (the
// VST3 IPlugView, the CLAP gui extension) sizes it and, on Linux, lends it
// the host's event loop.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "editor_ui.hpp"

namespace korva::plugin::editor::platform {

namespace editor = plugin::editor;

// The editor as the window sees it. The window speaks in its own pixels; the
// editor lays out in logical pixels times its scale, so the conversion (if
// any) lives here and nowhere else.
class EditorInput {
public:
    explicit EditorInput(editor::EditorUi& ui) : ui_(ui) {}

    editor::EditorUi& ui() { return ui_; }
    void mouse_down(int x, int y, unsigned mods, int clicks) { ui_.mouse_down(x, y, mods, clicks); }
    void mouse_up(int x, int y, unsigned mods) { ui_.mouse_up(x, y, mods); }
    void mouse_move(int x, int y, unsigned mods) {
        last_x_ = x;
        last_y_ = y;
        ui_.mouse_move(x, y, mods);
    }
    void mouse_leave() { ui_.mouse_leave(); }
    void wheel(int x, int y, double steps, unsigned mods) { ui_.wheel(x, y, steps, mods); }
    // A wheel turn the host hands the view, at the pointer's last place.
    void wheel(double steps, unsigned mods) { ui_.wheel(last_x_, last_y_, steps, mods); }
    void key(editor::Key k, char32_t ch, unsigned mods) { ui_.key(k, ch, mods); }

private:
    editor::EditorUi& ui_;
    int last_x_ = 0, last_y_ = 0;
};

// Counts the clicks of a double (or triple) click: a press of the same button
// near the last one and soon after it continues the series.
class ClickCounter {
public:
    int press(int button, int x, int y, uint32_t time_ms) {
        const bool same = count_ > 0 && button == button_ && time_ms - time_ms_ <= interval_ms &&
                          std::abs(x - x_) <= slop && std::abs(y - y_) <= slop;
        count_ = same ? count_ + 1 : 1;
        button_ = button;
        x_ = x;
        y_ = y;
        time_ms_ = time_ms;
        return count_;
    }

    static constexpr uint32_t interval_ms = 400;
    static constexpr int slop = 4;

private:
    int count_ = 0, button_ = 0, x_ = 0, y_ = 0;
    uint32_t time_ms_ = 0;
};

// How often the window asks the editor to move on and to paint what changed.
inline constexpr int editor_timer_ms = 20;

class EditorWindow {
public:
    virtual ~EditorWindow() = default;
    // The host gave the view a new size, in the window's pixels; the editor
    // has been resized to it already.
    virtual void set_size(int width, int height) = 0;
};

// What the Linux window runs on: the host's event loop, which calls back when
// the window's X connection has input and on a timer. The window has no
// thread of its own.
class LoopClient {
public:
    virtual void on_input() = 0;
    virtual void on_timer() = 0;

protected:
    ~LoopClient() = default;
};

class HostLoop {
public:
    virtual ~HostLoop() = default;
    // Starts calling `client` (on the host's UI thread): on_input whenever
    // `fd` is readable, on_timer every `timer_ms`. False when the host
    // refuses.
    virtual bool start(int fd, int timer_ms, LoopClient& client) = 0;
    // No call after this returns; also what destroying a started loop does.
    virtual void stop() = 0;
};

// A child window of `parent` (an X11 window id or an HWND), `width` x `height`
// pixels, showing `input`'s editor; null when the platform refuses. Linux
// needs `loop`; Windows runs the window on its own messages and ignores it.
std::unique_ptr<EditorWindow> open_editor_window(void* parent, std::unique_ptr<HostLoop> loop, EditorInput& input,
                                                 int width, int height);

// Removes what the module registered for its windows (the Windows window
// class); called from the module's exit entry.
void release_editor_windows();

}  // namespace korva::plugin::editor::platform
