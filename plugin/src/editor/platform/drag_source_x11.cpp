#include "drag_source_x11.hpp"

#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <cstdio>

namespace korva::plugin::editor::platform {

namespace {

constexpr long XDND_VERSION = 5;
// How long a target may take over a drop before the drag gives up on it.
constexpr auto FINISH_WAIT = std::chrono::seconds(5);

struct Atoms {
    Atom aware, selection, enter, position, status, leave, drop, finished, copy, uri_list, text_plain, targets;
    explicit Atoms(Display* d)
        : aware(XInternAtom(d, "XdndAware", False)),
          selection(XInternAtom(d, "XdndSelection", False)),
          enter(XInternAtom(d, "XdndEnter", False)),
          position(XInternAtom(d, "XdndPosition", False)),
          status(XInternAtom(d, "XdndStatus", False)),
          leave(XInternAtom(d, "XdndLeave", False)),
          drop(XInternAtom(d, "XdndDrop", False)),
          finished(XInternAtom(d, "XdndFinished", False)),
          copy(XInternAtom(d, "XdndActionCopy", False)),
          uri_list(XInternAtom(d, "text/uri-list", False)),
          text_plain(XInternAtom(d, "text/plain", False)),
          targets(XInternAtom(d, "TARGETS", False)) {}
};

// The XDND version a window speaks, 0 when it does not.
long xdnd_version(Display* d, const Atoms& a, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    long version = 0;
    if (XGetWindowProperty(d, w, a.aware, 0, 1, False, XA_ATOM, &type, &format, &count, &left, &data) == Success &&
        type == XA_ATOM && format == 32 && count == 1 && data != nullptr)
        version = static_cast<long>(*reinterpret_cast<Atom*>(data));
    if (data != nullptr) XFree(data);
    return version;
}

// The outermost window under the root point that speaks XDND, as the
// protocol has targets mark their top-level windows.
Window target_at(Display* d, const Atoms& a, Window source, int x, int y, long& version) {
    const Window root = DefaultRootWindow(d);
    Window w = root;
    for (int depth = 0; depth < 64; ++depth) {
        Window child = 0;
        int cx = 0, cy = 0;
        if (!XTranslateCoordinates(d, root, w, x, y, &cx, &cy, &child)) return 0;
        if (w != root && w != source && (version = xdnd_version(d, a, w)) > 0) return w;
        if (child == 0) return 0;
        w = child;
    }
    return 0;
}

void send(Display* d, Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, to, False, NoEventMask, &e);
    XFlush(d);
}

// Hands the list to a target that asks for it (or for what it may ask for).
void answer(Display* d, const Atoms& a, const XSelectionRequestEvent& r, const std::string& list) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = 0;
    const Atom property = r.property != 0 ? r.property : r.target;
    if (r.selection == a.selection) {
        if (r.target == a.targets) {
            const Atom offered[] = {a.targets, a.uri_list, a.text_plain};
            XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 3);
            reply.xselection.property = property;
        } else if (r.target == a.uri_list || r.target == a.text_plain) {
            XChangeProperty(d, r.requestor, property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
            reply.xselection.property = property;
        }
    }
    XSendEvent(d, r.requestor, False, NoEventMask, &reply);
    XFlush(d);
}

}  // namespace

std::string file_uri(const std::string& path) {
    std::string uri = "file://";
    for (const unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri;
}

bool offer_files_by_xdnd(Display* d, Window source, const std::vector<std::string>& paths) {
    if (paths.empty()) return false;
    const Atoms a(d);
    std::string list;
    for (const std::string& p : paths) list += file_uri(p) + "\r\n";

    XSetSelectionOwner(d, a.selection, source, CurrentTime);
    if (XGetSelectionOwner(d, a.selection) != source) return false;
    const Cursor cursor = XCreateFontCursor(d, XC_hand2);
    if (XGrabPointer(d, source, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, 0, cursor, CurrentTime) != GrabSuccess) {
        XFreeCursor(d, cursor);
        return false;
    }
    XGrabKeyboard(d, source, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XFlush(d);

    Window target = 0;
    long version = 0;
    bool accepted = false, awaiting_status = false, moved_since = false, dropped = false, taken = false;
    int x = 0, y = 0;
    Time time = CurrentTime;
    auto deadline = std::chrono::steady_clock::time_point::max();

    const auto position = [&] {
        send(d, target, a.position, static_cast<long>(source), 0, (static_cast<long>(x) << 16) | (y & 0xffff),
             static_cast<long>(time), static_cast<long>(a.copy));
        awaiting_status = true;
        moved_since = false;
    };
    const auto leave = [&] {
        if (target != 0) send(d, target, a.leave, static_cast<long>(source), 0, 0, 0, 0);
        target = 0;
        accepted = false;
        awaiting_status = false;
    };

    for (bool over = false; !over;) {
        if (XPending(d) == 0) {
            if (std::chrono::steady_clock::now() > deadline) break;
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 50);
            continue;
        }
        XEvent ev;
        XNextEvent(d, &ev);
        switch (ev.type) {
            case MotionNotify: {
                if (dropped) break;
                x = ev.xmotion.x_root;
                y = ev.xmotion.y_root;
                time = ev.xmotion.time;
                long v = 0;
                const Window under = target_at(d, a, source, x, y, v);
                if (under != target) {
                    leave();
                    target = under;
                    version = std::min(v, XDND_VERSION);
                    if (target != 0)
                        send(d, target, a.enter, static_cast<long>(source), version << 24,
                             static_cast<long>(a.uri_list), static_cast<long>(a.text_plain), 0);
                }
                if (target == 0) break;
                // One position at a time: the next waits for the target's answer.
                if (awaiting_status)
                    moved_since = true;
                else
                    position();
                break;
            }
            case ButtonRelease:
                if (ev.xbutton.button != Button1 || dropped) break;
                if (target != 0 && accepted) {
                    send(d, target, a.drop, static_cast<long>(source), 0, static_cast<long>(ev.xbutton.time), 0, 0);
                    dropped = true;
                    deadline = std::chrono::steady_clock::now() + FINISH_WAIT;
                } else {
                    leave();
                    over = true;
                }
                break;
            case KeyPress:
                if (!dropped && XLookupKeysym(&ev.xkey, 0) == XK_Escape) {
                    leave();
                    over = true;
                }
                break;
            case ClientMessage:
                if (ev.xclient.message_type == a.status && static_cast<Window>(ev.xclient.data.l[0]) == target) {
                    accepted = (ev.xclient.data.l[1] & 1) != 0;
                    awaiting_status = false;
                    if (moved_since && !dropped) position();
                } else if (ev.xclient.message_type == a.finished && dropped &&
                           static_cast<Window>(ev.xclient.data.l[0]) == target) {
                    // Version 5 says whether the target took the files; earlier ones only that it is done.
                    taken = version < 5 || (ev.xclient.data.l[1] & 1) != 0;
                    over = true;
                }
                break;
            case SelectionRequest: answer(d, a, ev.xselectionrequest, list); break;
            default: break;
        }
    }
    XUngrabKeyboard(d, CurrentTime);
    XUngrabPointer(d, CurrentTime);
    XFreeCursor(d, cursor);
    XFlush(d);
    return taken;
}

}  // namespace korva::plugin::editor::platform
