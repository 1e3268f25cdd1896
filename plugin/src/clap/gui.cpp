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
#include "pluginterfaces/gui/iplugview.h"

namespace korva::clap {

namespace {

using namespace Steinberg;
using plugin::editor::EditorUi;

// The scales the editor accepts; hosts have been seen to send 0 or absurd values.
constexpr double MIN_SCALE = 0.5, MAX_SCALE = 4.0;

#if defined(__linux__)

bool iid_is(const TUID iid, const FUID& id) { return FUnknownPrivate::iidEqual(iid, id.toTUID()); }

// The platform window takes its run loop from a VST3 frame; this one runs it
// on the CLAP host's timers and file watches. Reference counted: the window
// holds it while open.
class RunLoop final : public IPlugFrame, public Linux::IRunLoop {
public:
    RunLoop(const GuiContext& c) : host_(c.host), timers_(c.timers), fds_(c.fds) {}

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        void* found = nullptr;
        if (iid_is(iid, FUnknown::iid) || iid_is(iid, IPlugFrame::iid)) {
            found = static_cast<IPlugFrame*>(this);
        } else if (iid_is(iid, Linux::IRunLoop::iid)) {
            found = static_cast<Linux::IRunLoop*>(this);
        }
        *obj = found;
        if (found == nullptr) return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32 PLUGIN_API release() override {
        const uint32 left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    tresult PLUGIN_API resizeView(IPlugView*, ViewRect*) override { return kResultFalse; }

    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override {
        if (handler == nullptr || fds_ == nullptr || !fds_->register_fd(host_, fd, abi::POSIX_FD_READ))
            return kResultFalse;
        handler->addRef();
        watches_.push_back({fd, handler});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override {
        for (auto it = watches_.begin(); it != watches_.end();) {
            if (it->handler != handler) {
                ++it;
                continue;
            }
            fds_->unregister_fd(host_, it->fd);
            it->handler->release();
            it = watches_.erase(it);
        }
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override {
        abi::Id id = abi::INVALID_ID;
        if (handler == nullptr || timers_ == nullptr ||
            !timers_->register_timer(host_, static_cast<uint32_t>(ms), &id))
            return kResultFalse;
        handler->addRef();
        timers_list_.push_back({id, handler});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override {
        for (auto it = timers_list_.begin(); it != timers_list_.end();) {
            if (it->handler != handler) {
                ++it;
                continue;
            }
            timers_->unregister_timer(host_, it->id);
            it->handler->release();
            it = timers_list_.erase(it);
        }
        return kResultOk;
    }

    void on_timer(abi::Id id) {
        for (const Timer& t : timers_list_)
            if (t.id == id) t.handler->onTimer();
    }
    void on_fd(int fd) {
        for (const Watch& w : watches_)
            if (w.fd == fd) w.handler->onFDIsSet(fd);
    }

private:
    struct Watch {
        int fd;
        Linux::IEventHandler* handler;
    };
    struct Timer {
        abi::Id id;
        Linux::ITimerHandler* handler;
    };
    std::atomic<uint32_t> refs_{1};
    const abi::Host* host_;
    const abi::HostTimerSupport* timers_;
    const abi::HostPosixFdSupport* fds_;
    std::vector<Watch> watches_;
    std::vector<Timer> timers_list_;
};

#endif

class EditorGui final : public Gui {
public:
    explicit EditorGui(const GuiContext& c)
        : link_(std::make_unique<vst3::EditorLink>(*c.params, *c.edits, *c.playing)), input_(link_->ui()) {
#if defined(__linux__)
        run_loop_ = new RunLoop(c);
#endif
        resize_ui();
    }
    ~EditorGui() override {
        window_.reset();
#if defined(__linux__)
        run_loop_->release();
#endif
    }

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
            void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(window.x11));
            window_ = vst3::open_editor_window(parent, run_loop_, input_, link_->ui().width(), link_->ui().height());
#else
            window_ = vst3::open_editor_window(window.win32, nullptr, input_, link_->ui().width(),
                                               link_->ui().height());
#endif
        } catch (...) {
            window_.reset();
        }
        return window_ != nullptr;
    }
    void on_timer([[maybe_unused]] abi::Id id) override {
#if defined(__linux__)
        run_loop_->on_timer(id);
#endif
    }
    void on_fd([[maybe_unused]] int fd, uint32_t) override {
#if defined(__linux__)
        run_loop_->on_fd(fd);
#endif
    }

private:
    int to_pixels(int logical) const { return static_cast<int>(std::lround(logical * scale_)); }
    int to_logical(int pixels) const { return static_cast<int>(std::lround(pixels / scale_)); }
    void resize_ui() { link_->ui().resize(to_pixels(logical_w_), to_pixels(logical_h_), scale_); }

    std::unique_ptr<vst3::EditorLink> link_;
    vst3::EditorInput input_;
#if defined(__linux__)
    RunLoop* run_loop_ = nullptr;
#endif
    double scale_ = 1.0;
    int logical_w_ = EditorUi::default_width;
    int logical_h_ = EditorUi::default_height;
    // Last: closed before the editor it shows.
    std::unique_ptr<vst3::EditorWindow> window_;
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
