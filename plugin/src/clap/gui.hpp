#pragma once
// The editor in a CLAP host's window: the same editor and platform window as
// the VST3 build's, embedded in the host's X11 window (run from the host's
// timers and its watch on the X connection) or its Win32 window.
#include <memory>

#include "clap_abi.hpp"
#include "edits.hpp"
#include "params.hpp"
#include "playing_view.hpp"

namespace korva::clap {

// What the editor needs of the plug-in and the host.
struct GuiContext {
    plugin::BeatParams* params = nullptr;
    EditQueue* edits = nullptr;
    const plugin::PlayingView* playing = nullptr;
    const abi::Host* host = nullptr;
    const abi::HostTimerSupport* timers = nullptr;
    const abi::HostPosixFdSupport* fds = nullptr;
};

class Gui {
public:
    // Null when the editor cannot be made.
    static std::unique_ptr<Gui> create(const GuiContext& context);
    virtual ~Gui() = default;

    virtual bool set_scale(double scale) = 0;
    virtual void size(uint32_t& width, uint32_t& height) const = 0;
    // Clamps a size to what the editor takes, in the window's pixels.
    virtual void adjust(uint32_t& width, uint32_t& height) const = 0;
    virtual bool set_size(uint32_t width, uint32_t height) = 0;
    virtual bool set_parent(const abi::Window& window) = 0;
    // The host's timers and file watches, for the window's run loop.
    virtual void on_timer(abi::Id id) = 0;
    virtual void on_fd(int fd, uint32_t flags) = 0;
};

// The window system the editor embeds in on this platform.
const char* gui_api();

}  // namespace korva::clap
