#include "editor_view.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

using namespace Steinberg;

namespace Steinberg {
DEF_CLASS_IID(IPlugView)
DEF_CLASS_IID(IPlugFrame)
DEF_CLASS_IID(IPlugViewContentScaleSupport)
#if SMTG_OS_LINUX
namespace Linux {
DEF_CLASS_IID(IEventHandler)
DEF_CLASS_IID(ITimerHandler)
DEF_CLASS_IID(IRunLoop)
}  // namespace Linux
#endif
}  // namespace Steinberg

namespace korva::vst3 {

namespace {

bool iid_is(const TUID iid, const FUID& id) { return FUnknownPrivate::iidEqual(iid, id.toTUID()); }

#if defined(_WIN32)
const FIDString platform_type = kPlatformTypeHWND;
#else
const FIDString platform_type = kPlatformTypeX11EmbedWindowID;

// The host's run loop as the window's loop. The run loop holds references
// to what it calls, perhaps a while after it was told to stop, so it calls a
// ref-counted object of its own that forgets the window on stop.
class RunLoopHandler final : public Linux::IEventHandler, public Linux::ITimerHandler {
public:
    explicit RunLoopHandler(editor::platform::LoopClient& client) : client_(&client) {}

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        void* found = nullptr;
        if (iid_is(iid, FUnknown::iid) || iid_is(iid, Linux::IEventHandler::iid)) {
            found = static_cast<Linux::IEventHandler*>(this);
        } else if (iid_is(iid, Linux::ITimerHandler::iid)) {
            found = static_cast<Linux::ITimerHandler*>(this);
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

    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override {
        if (client_ != nullptr) client_->on_input();
    }
    void PLUGIN_API onTimer() override {
        if (client_ != nullptr) client_->on_timer();
    }
    void forget() { client_ = nullptr; }

private:
    std::atomic<uint32_t> refs_{1};
    editor::platform::LoopClient* client_;
};

class Vst3Loop final : public editor::platform::HostLoop {
public:
    explicit Vst3Loop(Linux::IRunLoop* run_loop) : run_loop_(run_loop) {}
    ~Vst3Loop() override {
        stop();
        run_loop_->release();
    }

    bool start(int fd, int timer_ms, editor::platform::LoopClient& client) override {
        handler_ = new RunLoopHandler(client);
        return run_loop_->registerEventHandler(handler_, fd) == kResultOk &&
               run_loop_->registerTimer(handler_, static_cast<Linux::TimerInterval>(timer_ms)) == kResultOk;
    }
    void stop() override {
        if (handler_ == nullptr) return;
        run_loop_->unregisterTimer(handler_);
        run_loop_->unregisterEventHandler(handler_);
        handler_->forget();
        handler_->release();
        handler_ = nullptr;
    }

private:
    Linux::IRunLoop* run_loop_;
    RunLoopHandler* handler_ = nullptr;
};

// The frame's run loop, or null when the host offers none.
std::unique_ptr<editor::platform::HostLoop> host_loop(IPlugFrame* frame) {
    Linux::IRunLoop* run_loop = nullptr;
    if (frame == nullptr ||
        frame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&run_loop)) != kResultOk ||
        run_loop == nullptr)
        return nullptr;
    return std::make_unique<Vst3Loop>(run_loop);
}
#endif

using editor::EditorUi;
using editor::Key;

// The scales a view accepts; hosts have been seen to send 0 or absurd values.
constexpr double min_scale = 0.5, max_scale = 4.0;

// Steinberg's virtual key codes and modifier bits (keycodes.h of the SDK,
// which Debian's copy leaves out). Only the keys the editor uses.
enum VirtualKey : int16 {
    vk_back = 1, vk_tab = 2, vk_return = 4, vk_escape = 6, vk_end = 9, vk_home = 10,
    vk_left = 11, vk_up = 12, vk_right = 13, vk_down = 14, vk_enter = 19, vk_delete = 22,
};
enum VirtualModifier : int16 { vm_shift = 1 << 0, vm_alt = 1 << 1, vm_command = 1 << 2, vm_control = 1 << 3 };

unsigned mods_of(int16 modifiers) {
    unsigned m = editor::none;
    if (modifiers & vm_shift) m |= editor::shift;
    if (modifiers & (vm_control | vm_command)) m |= editor::ctrl;
    if (modifiers & vm_alt) m |= editor::alt;
    return m;
}

bool key_of(int16 code, Key& k) {
    switch (code) {
        case vk_back: k = Key::backspace; return true;
        case vk_tab: k = Key::tab; return true;
        case vk_return: case vk_enter: k = Key::enter; return true;
        case vk_escape: k = Key::escape; return true;
        case vk_end: k = Key::end; return true;
        case vk_home: k = Key::home; return true;
        case vk_left: k = Key::left; return true;
        case vk_up: k = Key::up; return true;
        case vk_right: k = Key::right; return true;
        case vk_down: k = Key::down; return true;
        case vk_delete: k = Key::del; return true;
        default: return false;
    }
}

}  // namespace

EditorView::EditorView(FUnknown* owner, std::unique_ptr<plugin::EditorLink> link)
    : owner_(owner),
      logical_w_(EditorUi::default_width),
      logical_h_(EditorUi::default_height),
      link_(std::move(link)),
      input_(link_->ui()) {
    if (owner_ != nullptr) owner_->addRef();
    resize_ui();
}

EditorView::~EditorView() {
    window_.reset();
    link_.reset();
    if (frame_ != nullptr) frame_->release();
    if (owner_ != nullptr) owner_->release();
}

IPlugView* create_editor_view(FUnknown* owner, const std::function<std::unique_ptr<plugin::EditorLink>()>& make_link) {
    try {
        std::unique_ptr<plugin::EditorLink> link = make_link();
        if (!link) return nullptr;
        return new EditorView(owner, std::move(link));
    } catch (...) {
        return nullptr;
    }
}

// --- FUnknown -------------------------------------------------------------

tresult PLUGIN_API EditorView::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    void* found = nullptr;
    if (iid_is(iid, FUnknown::iid) || iid_is(iid, IPlugView::iid)) {
        found = static_cast<IPlugView*>(this);
    } else if (iid_is(iid, IPlugViewContentScaleSupport::iid)) {
        found = static_cast<IPlugViewContentScaleSupport*>(this);
    }
    *obj = found;
    if (found == nullptr) return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API EditorView::addRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 PLUGIN_API EditorView::release() {
    const uint32 left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// --- IPlugView --------------------------------------------------------------

tresult PLUGIN_API EditorView::isPlatformTypeSupported(FIDString type) {
    return type != nullptr && std::strcmp(type, platform_type) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API EditorView::attached(void* parent, FIDString type) {
    if (parent == nullptr || isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
    if (window_ != nullptr) return kResultFalse;
    try {
#if defined(_WIN32)
        std::unique_ptr<editor::platform::HostLoop> loop;  // the window runs on its own messages
#else
        std::unique_ptr<editor::platform::HostLoop> loop = host_loop(frame_);
        if (loop == nullptr) return kResultFalse;
#endif
        window_ = editor::platform::open_editor_window(parent, std::move(loop), input_, ui().width(), ui().height());
    } catch (...) {
        window_.reset();
    }
    return window_ != nullptr ? kResultOk : kResultFalse;
}

tresult PLUGIN_API EditorView::removed() {
    window_.reset();
    return kResultOk;
}

tresult PLUGIN_API EditorView::onWheel(float distance) {
    if (window_ == nullptr || !std::isfinite(distance)) return kResultFalse;
    input_.wheel(distance, editor::none);
    return kResultTrue;
}

tresult PLUGIN_API EditorView::onKeyDown(char16 key, int16 key_code, int16 modifiers) {
    if (window_ == nullptr) return kResultFalse;
    Key k{};
    if (key_of(key_code, k)) {
        input_.key(k, 0, mods_of(modifiers));
        return kResultTrue;
    }
    if (key >= 0x20 && key != 0x7f && (key < 0xd800 || key > 0xdfff)) {
        input_.key(Key::character, static_cast<char32_t>(key), mods_of(modifiers));
        return kResultTrue;
    }
    return kResultFalse;
}

tresult PLUGIN_API EditorView::onKeyUp(char16, int16, int16) { return kResultFalse; }

tresult PLUGIN_API EditorView::getSize(ViewRect* size) {
    if (size == nullptr) return kInvalidArgument;
    *size = ViewRect(0, 0, to_pixels(logical_w_), to_pixels(logical_h_));
    return kResultOk;
}

tresult PLUGIN_API EditorView::onSize(ViewRect* new_size) {
    if (new_size == nullptr) return kInvalidArgument;
    logical_w_ = std::clamp(to_logical(new_size->getWidth()), EditorUi::min_width, EditorUi::max_width);
    logical_h_ = std::clamp(to_logical(new_size->getHeight()), EditorUi::min_height, EditorUi::max_height);
    resize_ui();
    if (window_ != nullptr) window_->set_size(ui().width(), ui().height());
    return kResultOk;
}

tresult PLUGIN_API EditorView::onFocus(TBool) { return kResultOk; }

tresult PLUGIN_API EditorView::setFrame(IPlugFrame* frame) {
    if (frame == frame_) return kResultOk;
    if (frame != nullptr) frame->addRef();
    if (frame_ != nullptr) frame_->release();
    frame_ = frame;
    return kResultOk;
}

tresult PLUGIN_API EditorView::canResize() { return kResultTrue; }

tresult PLUGIN_API EditorView::checkSizeConstraint(ViewRect* rect) {
    if (rect == nullptr) return kInvalidArgument;
    const int w = std::clamp(rect->getWidth(), to_pixels(EditorUi::min_width), to_pixels(EditorUi::max_width));
    const int h = std::clamp(rect->getHeight(), to_pixels(EditorUi::min_height), to_pixels(EditorUi::max_height));
    rect->right = rect->left + w;
    rect->bottom = rect->top + h;
    return kResultTrue;
}

// --- IPlugViewContentScaleSupport ---------------------------------------------

tresult PLUGIN_API EditorView::setContentScaleFactor(ScaleFactor factor) {
    if (!std::isfinite(factor) || factor <= 0.0f) return kResultFalse;
    const double scale = std::clamp(static_cast<double>(factor), min_scale, max_scale);
    if (scale == scale_) return kResultTrue;
    scale_ = scale;
    resize_ui();
    if (window_ != nullptr) {
        // The host answers with onSize, which resizes the window; a host that
        // refuses leaves the window as it was, showing the editor's corner.
        ViewRect r(0, 0, ui().width(), ui().height());
        if (frame_ == nullptr || frame_->resizeView(this, &r) != kResultTrue) window_->set_size(ui().width(), ui().height());
    }
    return kResultTrue;
}

int EditorView::to_pixels(int logical) const { return static_cast<int>(std::lround(logical * scale_)); }

int EditorView::to_logical(int pixels) const { return static_cast<int>(std::lround(pixels / scale_)); }

// The editor takes its size in the view's pixels.
void EditorView::resize_ui() { link_->ui().resize(to_pixels(logical_w_), to_pixels(logical_h_), scale_); }

}  // namespace korva::vst3
