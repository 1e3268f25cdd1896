// The editor's window on Linux: an X11 child of the host's window on a
// connection of its own. It has no thread: the host's run loop calls it when
// the connection has input and on a timer, and it shows the editor's pixels
// with XPutImage.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <vector>

#include "drag_source_x11.hpp"
#include "editor_window.hpp"

namespace korva::plugin::editor::platform {

namespace {

using editor::Key;

unsigned mods_of(unsigned state) {
    unsigned m = editor::none;
    if (state & ShiftMask) m |= editor::shift;
    if (state & ControlMask) m |= editor::ctrl;
    if (state & Mod1Mask) m |= editor::alt;
    return m;
}

bool key_of(KeySym sym, Key& k) {
    switch (sym) {
        case XK_Left: case XK_KP_Left: k = Key::left; return true;
        case XK_Right: case XK_KP_Right: k = Key::right; return true;
        case XK_Up: case XK_KP_Up: k = Key::up; return true;
        case XK_Down: case XK_KP_Down: k = Key::down; return true;
        case XK_Return: case XK_KP_Enter: k = Key::enter; return true;
        case XK_Escape: k = Key::escape; return true;
        case XK_BackSpace: k = Key::backspace; return true;
        case XK_Delete: case XK_KP_Delete: k = Key::del; return true;
        case XK_Tab: case XK_ISO_Left_Tab: k = Key::tab; return true;
        case XK_Home: case XK_KP_Home: k = Key::home; return true;
        case XK_End: case XK_KP_End: k = Key::end; return true;
        default: return false;
    }
}

// The character a key types: Latin-1 keysyms are their own code points, and
// the Unicode ones carry theirs.
char32_t char_of(KeySym sym) {
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) return static_cast<char32_t>(sym);
    if ((sym & 0xff000000) == 0x01000000) return static_cast<char32_t>(sym & 0x00ffffff);
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return U'0' + static_cast<char32_t>(sym - XK_KP_0);
    return 0;
}

// X errors on the editor's own connection, while a trap is set, are noted
// instead of going to the process's handler: Xlib's default one exits, and
// some toolkits' abort. A host that destroys its window before closing the
// view, or hands over a window that is gone, must not take the process down.
// Errors of other connections go on to the handler that was there before.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display), outer_(current_) {
        previous_ = XSetErrorHandler(&ErrorTrap::on_error);
        current_ = this;
    }
    ~ErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
        current_ = outer_;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Whether any request so far failed (waits for the server's answers).
    bool failed() {
        XSync(display_, False);
        return failed_;
    }

private:
    static int on_error(Display* display, XErrorEvent* error) {
        for (ErrorTrap* t = current_; t != nullptr; t = t->outer_)
            if (t->display_ == display) {
                t->failed_ = true;
                return 0;
            }
        return current_ != nullptr && current_->previous_ != nullptr ? current_->previous_(display, error) : 0;
    }

    // Traps live on the host's UI thread, the only one the view runs on.
    static inline ErrorTrap* current_ = nullptr;
    Display* display_;
    ErrorTrap* outer_;
    XErrorHandler previous_ = nullptr;
    bool failed_ = false;
};

class X11Window final : public EditorWindow, public editor::DragPlatform, private LoopClient {
public:
    X11Window(Display* display, std::unique_ptr<HostLoop> loop, EditorInput& input, int width, int height)
        : display_(display), loop_(std::move(loop)), input_(input), width_(width), height_(height) {}

    // Creates the window inside `parent`; false when the server refuses (a
    // parent that is not there).
    bool create(Window parent) {
        ErrorTrap trap(display_);
        XSetWindowAttributes attrs{};
        attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask |
                           KeyPressMask | FocusChangeMask | StructureNotifyMask;
        attrs.background_pixmap = None;
        attrs.border_pixel = 0;
        window_ = XCreateWindow(display_, parent, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                                0, CopyFromParent, InputOutput, CopyFromParent,
                                CWEventMask | CWBackPixmap | CWBorderPixel, &attrs);
        XWindowAttributes wa{};
        if (trap.failed() || XGetWindowAttributes(display_, window_, &wa) == 0 || trap.failed()) {
            gone_ = true;
            return false;
        }
        visual_ = wa.visual;
        depth_ = wa.depth;
        direct_ = (depth_ == 24 || depth_ == 32) && visual_->red_mask == 0xff0000 && visual_->green_mask == 0xff00 &&
                  visual_->blue_mask == 0xff;
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        XMapWindow(display_, window_);

        if (!loop_->start(ConnectionNumber(display_), editor_timer_ms, *this)) return false;
        started_ = true;
        input_.ui().set_drag_platform(this);
        // The first picture, at once rather than a timer later.
        input_.ui().tick();
        input_.ui().paint(dirty_);
        show_all();
        return true;
    }

    ~X11Window() override {
        input_.ui().set_drag_platform(nullptr);
        if (started_) loop_->stop();
        loop_.reset();
        {
            ErrorTrap trap(display_);
            // The host may have destroyed its window, and ours with it, already.
            drain();
            if (gc_ != nullptr) XFreeGC(display_, gc_);
            if (!gone_ && window_ != 0) XDestroyWindow(display_, window_);
        }
        XCloseDisplay(display_);
    }

    void set_size(int width, int height) override {
        width_ = width;
        height_ = height;
        ErrorTrap trap(display_);
        if (!gone_) XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
        input_.ui().paint(dirty_);
        show_all();
    }

    // The drag handles' files, offered by XDND; the editor is drawn whole
    // afterwards, as what it showed may have been covered meanwhile.
    bool drag_files(const std::vector<std::string>& paths) override {
        if (gone_) return false;
        bool taken = false;
        {
            ErrorTrap trap(display_);
            taken = offer_files_by_xdnd(display_, window_, paths);
        }
        input_.ui().paint(dirty_);
        ErrorTrap trap(display_);
        show_all();
        return taken;
    }

private:
    void on_input() override {
        if (XPending(display_) == 0) return;
        ErrorTrap trap(display_);
        drain();
    }

    // Idle, this costs a look at the connection's queue and the editor's
    // tick: no request goes to the server unless something changed.
    void on_timer() override {
        // Events Xlib already read while sending (the descriptor will not
        // wake the host for those); what is still in the socket comes
        // through on_input.
        if (XEventsQueued(display_, QueuedAlready) > 0) {
            ErrorTrap trap(display_);
            drain();
        }
        editor::EditorUi& ui = input_.ui();
        ui.tick();
        if (!ui.paint(dirty_) || gone_) return;
        ErrorTrap trap(display_);
        for (const editor::Rect& r : dirty_) show(r);
    }

    // Every event waiting, whether it reached us through the descriptor or was
    // read into Xlib's queue by an earlier call.
    void drain() {
        while (XPending(display_) > 0) {
            XEvent ev;
            XNextEvent(display_, &ev);
            handle(ev);
        }
        XFlush(display_);
    }

    void handle(XEvent& ev) {
        if (ev.xany.window != window_) return;
        if (ev.type == DestroyNotify) gone_ = true;
        if (gone_) return;
        switch (ev.type) {
            case Expose:
                show({ev.xexpose.x, ev.xexpose.y, ev.xexpose.width, ev.xexpose.height});
                break;
            case ButtonPress: {
                const XButtonEvent& b = ev.xbutton;
                if (b.button == Button4 || b.button == Button5) {
                    input_.wheel(b.x, b.y, b.button == Button4 ? 1.0 : -1.0, mods_of(b.state));
                } else if (b.button >= Button1 && b.button <= Button3) {
                    XSetInputFocus(display_, window_, RevertToParent, b.time);
                    const int clicks = clicks_.press(static_cast<int>(b.button), b.x, b.y, static_cast<uint32_t>(b.time));
                    if (b.button == Button1) input_.mouse_down(b.x, b.y, mods_of(b.state), clicks);
                }
                break;
            }
            case ButtonRelease:
                if (ev.xbutton.button == Button1) input_.mouse_up(ev.xbutton.x, ev.xbutton.y, mods_of(ev.xbutton.state));
                break;
            case MotionNotify: {
                // Only the latest place of a run of moves matters.
                while (XCheckTypedWindowEvent(display_, window_, MotionNotify, &ev)) {
                }
                input_.mouse_move(ev.xmotion.x, ev.xmotion.y, mods_of(ev.xmotion.state));
                break;
            }
            case LeaveNotify:
                // Not while dragging (the drag goes on outside), nor for a
                // grab's own crossing events.
                if (ev.xcrossing.mode == NotifyNormal && (ev.xcrossing.state & Button1Mask) == 0) input_.mouse_leave();
                break;
            case KeyPress: {
                char text[16];
                KeySym sym = NoSymbol;
                XLookupString(&ev.xkey, text, sizeof text, &sym, nullptr);
                const unsigned mods = mods_of(ev.xkey.state);
                Key k{};
                if (key_of(sym, k)) {
                    input_.key(k, 0, mods);
                } else if (const char32_t ch = char_of(sym); ch != 0) {
                    input_.key(Key::character, ch, mods);
                }
                break;
            }
            default:
                break;
        }
    }

    void show_all() {
        if (!gone_) show({0, 0, width_, height_});
    }

    // Copies one rectangle of the editor's pixels to the window.
    void show(editor::Rect r) {
        const editor::EditorUi& ui = input_.ui();
        const int w = ui.width(), h = ui.height();
        const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
        const int x1 = std::min(r.x + r.w, w), y1 = std::min(r.y + r.h, h);
        if (x1 <= x0 || y1 <= y0) return;
        const uint32_t* pixels = ui.pixels();
        if (direct_) {
            // The editor's 0xAARRGGBB words are this visual's pixels already.
            XImage* image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                                         const_cast<char*>(reinterpret_cast<const char*>(pixels)),
                                         static_cast<unsigned>(w), static_cast<unsigned>(h), 32, w * 4);
            if (image == nullptr) return;
            image->byte_order = LSBFirst;
            XPutImage(display_, window_, gc_, image, x0, y0, x0, y0, static_cast<unsigned>(x1 - x0),
                      static_cast<unsigned>(y1 - y0));
            image->data = nullptr;
            XDestroyImage(image);
            return;
        }
        // Any other visual: Xlib packs each pixel for it.
        const unsigned rw = static_cast<unsigned>(x1 - x0), rh = static_cast<unsigned>(y1 - y0);
        XImage* image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr, rw, rh, 32, 0);
        if (image == nullptr) return;
        scratch_.resize(static_cast<size_t>(image->bytes_per_line) * rh);
        image->data = scratch_.data();
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t p = pixels[static_cast<size_t>(y) * w + x];
                XPutPixel(image, x - x0, y - y0, pixel_for(p));
            }
        XPutImage(display_, window_, gc_, image, 0, 0, x0, y0, rw, rh);
        image->data = nullptr;
        XDestroyImage(image);
    }

    unsigned long pixel_for(uint32_t argb) const {
        auto channel = [](uint32_t value8, unsigned long mask) -> unsigned long {
            if (mask == 0) return 0;
            int shift = 0;
            while (((mask >> shift) & 1) == 0) ++shift;
            const unsigned long top = mask >> shift;
            return ((value8 * top + 127) / 255) << shift;
        };
        return channel((argb >> 16) & 0xff, visual_->red_mask) | channel((argb >> 8) & 0xff, visual_->green_mask) |
               channel(argb & 0xff, visual_->blue_mask);
    }

    Display* display_;
    std::unique_ptr<HostLoop> loop_;
    bool started_ = false;
    EditorInput& input_;
    int width_, height_;
    Window window_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    bool direct_ = false;
    // The window was destroyed (with the host's, as a rule): no more requests for it.
    bool gone_ = false;
    GC gc_ = nullptr;
    ClickCounter clicks_;
    std::vector<editor::Rect> dirty_;
    std::vector<char> scratch_;
};

}  // namespace

std::unique_ptr<EditorWindow> open_editor_window(void* parent, std::unique_ptr<HostLoop> loop, EditorInput& input,
                                                 int width, int height) {
    if (loop == nullptr) return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    auto window = std::make_unique<X11Window>(display, std::move(loop), input, width, height);
    if (!window->create(static_cast<Window>(reinterpret_cast<uintptr_t>(parent)))) return nullptr;
    return window;
}

void release_editor_windows() {}

}  // namespace korva::plugin::editor::platform
