#include "gui.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "editor_link.hpp"
#include "editor_window.hpp"
#include "extensions.hpp"
#include "plugin.hpp"

namespace korva::clap {

namespace {

namespace platform = plugin::editor::platform;
using plugin::editor::EditorUi;

// The scales the editor accepts; hosts have been seen to send 0 or absurd values.
constexpr double MIN_SCALE = 0.5, MAX_SCALE = 4.0;

#if defined(__linux__)

// The Linux window's event loop on the CLAP host's timers and its watch on
// the window's X connection. Owned by the window; the gui forwards the host's
// calls to it while the window is open.
class ClapLoop final : public platform::HostLoop {
public:
    explicit ClapLoop(const GuiContext& c) : host_(c.host), timers_(c.timers), fds_(c.fds) {}
    ~ClapLoop() override { stop(); }

    bool start(int fd, int timer_ms, platform::LoopClient& client) override {
        stop();
        if (!fds_->register_fd(host_, fd, abi::POSIX_FD_READ)) return false;
        fd_ = fd;
        client_ = &client;
        if (!timers_->register_timer(host_, static_cast<uint32_t>(timer_ms), &timer_)) {
            stop();
            return false;
        }
        return true;
    }
    void stop() override {
        if (timer_ != abi::INVALID_ID) timers_->unregister_timer(host_, timer_);
        if (fd_ >= 0) fds_->unregister_fd(host_, fd_);
        timer_ = abi::INVALID_ID;
        fd_ = -1;
        client_ = nullptr;
    }

    void on_timer(abi::Id id) {
        if (client_ != nullptr && id == timer_) client_->on_timer();
    }
    void on_fd(int fd) {
        if (client_ != nullptr && fd == fd_) client_->on_input();
    }

private:
    const abi::Host* host_;
    const abi::HostTimerSupport* timers_;
    const abi::HostPosixFdSupport* fds_;
    platform::LoopClient* client_ = nullptr;
    abi::Id timer_ = abi::INVALID_ID;
    int fd_ = -1;
};

#endif

class EditorGui final : public Gui {
public:
    explicit EditorGui(const GuiContext& c)
        : context_(c), link_(std::make_unique<plugin::EditorLink>(*c.params, *c.edits, *c.playing)), input_(link_->ui()) {
        resize_ui();
    }
    ~EditorGui() override { close(); }

    bool set_scale(double scale) override {
        if (!std::isfinite(scale) || scale <= 0.0) return false;
        scale_ = std::clamp(scale, MIN_SCALE, MAX_SCALE);
        resize_ui();
        if (window_ != nullptr) window_->set_size(link_->ui().width(), link_->ui().height());
        return true;
    }
    void size(uint32_t& width, uint32_t& height) const override {
        width = static_cast<uint32_t>(to_pixels(logical_w_));
        height = static_cast<uint32_t>(to_pixels(logical_h_));
    }
    void adjust(uint32_t& width, uint32_t& height) const override {
        width = static_cast<uint32_t>(std::clamp(static_cast<int>(std::min<uint32_t>(width, 1u << 20)),
                                                 to_pixels(EditorUi::min_width), to_pixels(EditorUi::max_width)));
        height = static_cast<uint32_t>(std::clamp(static_cast<int>(std::min<uint32_t>(height, 1u << 20)),
                                                  to_pixels(EditorUi::min_height), to_pixels(EditorUi::max_height)));
    }
    bool set_size(uint32_t width, uint32_t height) override {
        adjust(width, height);
        logical_w_ = std::clamp(to_logical(static_cast<int>(width)), EditorUi::min_width, EditorUi::max_width);
        logical_h_ = std::clamp(to_logical(static_cast<int>(height)), EditorUi::min_height, EditorUi::max_height);
        resize_ui();
        if (window_ != nullptr) window_->set_size(link_->ui().width(), link_->ui().height());
        return true;
    }
    bool set_parent(const abi::Window& window) override {
        if (window_ != nullptr || window.api == nullptr || std::strcmp(window.api, gui_api()) != 0) return false;
        try {
#if defined(__linux__)
            auto loop = std::make_unique<ClapLoop>(context_);
            ClapLoop* running = loop.get();
            void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(window.x11));
            window_ = platform::open_editor_window(parent, std::move(loop), input_, link_->ui().width(),
                                                   link_->ui().height());
            if (window_ != nullptr) loop_ = running;
#else
            window_ = platform::open_editor_window(window.win32, nullptr, input_, link_->ui().width(),
                                                   link_->ui().height());
#endif
        } catch (...) {
            close();
        }
        return window_ != nullptr;
    }
    void on_timer([[maybe_unused]] abi::Id id) override {
#if defined(__linux__)
        if (loop_ != nullptr) loop_->on_timer(id);
#endif
    }
    void on_fd([[maybe_unused]] int fd, uint32_t) override {
#if defined(__linux__)
        if (loop_ != nullptr) loop_->on_fd(fd);
#endif
    }

private:
    int to_pixels(int logical) const { return static_cast<int>(std::lround(logical * scale_)); }
    int to_logical(int pixels) const { return static_cast<int>(std::lround(pixels / scale_)); }
    void resize_ui() { link_->ui().resize(to_pixels(logical_w_), to_pixels(logical_h_), scale_); }
    // The window goes, and with it the loop it owns.
    void close() {
#if defined(__linux__)
        loop_ = nullptr;
#endif
        window_.reset();
    }

    GuiContext context_;
    std::unique_ptr<plugin::EditorLink> link_;
    platform::EditorInput input_;
#if defined(__linux__)
    ClapLoop* loop_ = nullptr;  // the open window's
#endif
    double scale_ = 1.0;
    int logical_w_ = EditorUi::default_width;
    int logical_h_ = EditorUi::default_height;
    // Last: closed before the editor it shows.
    std::unique_ptr<platform::EditorWindow> window_;
};

// --- the extensions -------------------------------------------------------------

bool KORVA_CLAP_CALL gui_is_api_supported(const abi::Plugin*, const char* api, bool is_floating) {
    return api != nullptr && !is_floating && std::strcmp(api, gui_api()) == 0;
}

bool KORVA_CLAP_CALL gui_get_preferred_api(const abi::Plugin*, const char** api, bool* is_floating) {
    if (api == nullptr || is_floating == nullptr) return false;
    *api = gui_api();
    *is_floating = false;
    return true;
}

bool KORVA_CLAP_CALL gui_create(const abi::Plugin* p, const char* api, bool is_floating) {
    return gui_is_api_supported(p, api, is_floating) && Instance::of(p).open_gui();
}

void KORVA_CLAP_CALL gui_destroy(const abi::Plugin* p) { Instance::of(p).close_gui(); }

Gui* gui_of(const abi::Plugin* p) { return Instance::of(p).gui(); }

bool KORVA_CLAP_CALL gui_set_scale(const abi::Plugin* p, double scale) {
    Gui* g = gui_of(p);
    return g != nullptr && g->set_scale(scale);
}

bool KORVA_CLAP_CALL gui_get_size(const abi::Plugin* p, uint32_t* width, uint32_t* height) {
    Gui* g = gui_of(p);
    if (g == nullptr || width == nullptr || height == nullptr) return false;
    g->size(*width, *height);
    return true;
}

bool KORVA_CLAP_CALL gui_can_resize(const abi::Plugin*) { return true; }

bool KORVA_CLAP_CALL gui_get_resize_hints(const abi::Plugin*, abi::GuiResizeHints* hints) {
    if (hints == nullptr) return false;
    *hints = {true, true, false, 0, 0};
    return true;
}

bool KORVA_CLAP_CALL gui_adjust_size(const abi::Plugin* p, uint32_t* width, uint32_t* height) {
    Gui* g = gui_of(p);
    if (g == nullptr || width == nullptr || height == nullptr) return false;
    g->adjust(*width, *height);
    return true;
}

bool KORVA_CLAP_CALL gui_set_size(const abi::Plugin* p, uint32_t width, uint32_t height) {
    Gui* g = gui_of(p);
    return g != nullptr && g->set_size(width, height);
}

bool KORVA_CLAP_CALL gui_set_parent(const abi::Plugin* p, const abi::Window* window) {
    Gui* g = gui_of(p);
    return g != nullptr && window != nullptr && g->set_parent(*window);
}

bool KORVA_CLAP_CALL gui_set_transient(const abi::Plugin*, const abi::Window*) { return false; }
void KORVA_CLAP_CALL gui_suggest_title(const abi::Plugin*, const char*) {}
// The window shows itself once it has a parent; hiding is the host's to do with its own.
bool KORVA_CLAP_CALL gui_show(const abi::Plugin* p) { return gui_of(p) != nullptr; }
bool KORVA_CLAP_CALL gui_hide(const abi::Plugin* p) { return gui_of(p) != nullptr; }

void KORVA_CLAP_CALL timer_fired(const abi::Plugin* p, abi::Id id) {
    if (Gui* g = gui_of(p)) g->on_timer(id);
}

void KORVA_CLAP_CALL fd_ready(const abi::Plugin* p, int fd, uint32_t flags) {
    if (Gui* g = gui_of(p)) g->on_fd(fd, flags);
}

}  // namespace

std::unique_ptr<Gui> Gui::create(const GuiContext& context) {
    if (context.params == nullptr || context.edits == nullptr || context.playing == nullptr) return nullptr;
#if defined(__linux__)
    // The window has no thread of its own: without the host's timers and its
    // watch on the X connection there is no editor.
    if (context.timers == nullptr || context.fds == nullptr) return nullptr;
#endif
    try {
        return std::make_unique<EditorGui>(context);
    } catch (...) {
        return nullptr;
    }
}

const char* gui_api() {
#if defined(_WIN32)
    return abi::WINDOW_API_WIN32;
#else
    return abi::WINDOW_API_X11;
#endif
}

const abi::PluginGui GUI = {gui_is_api_supported, gui_get_preferred_api, gui_create,      gui_destroy,
                            gui_set_scale,        gui_get_size,          gui_can_resize,  gui_get_resize_hints,
                            gui_adjust_size,      gui_set_size,          gui_set_parent,  gui_set_transient,
                            gui_suggest_title,    gui_show,              gui_hide};
const abi::PluginTimerSupport TIMER_SUPPORT = {timer_fired};
const abi::PluginPosixFdSupport POSIX_FD_SUPPORT = {fd_ready};

}  // namespace korva::clap
