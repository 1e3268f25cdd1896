// Korva-Lu.clap's editor in a window of our own on a private X server: the
// host's window embeds it, run from the host's timers and its watch on the X
// connection; it takes the host's sizes and scale, and destroying it removes
// the window and every timer and watch. Exit status 77 (skipped) without an
// X server.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "../clap_host.hpp"
// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace korva::clap::testing {
namespace {

constexpr abi::Id BEAT = 3019702;

// A host's run loop: the timers and file watches the plug-in registers.
struct RunLoopHost {
    TestHost base;
    abi::Host host;
    std::vector<std::pair<abi::Id, uint32_t>> timers;
    std::vector<int> fds;
    abi::Id next_id = 1;

    RunLoopHost() {
        host = *base.host();
        host.host_data = this;
        host.get_extension = &RunLoopHost::extension;
    }
    static RunLoopHost& of(const abi::Host* h) { return *static_cast<RunLoopHost*>(h->host_data); }
    static const void* KORVA_CLAP_CALL extension(const abi::Host* h, const char* id) {
        static const abi::HostTimerSupport timer_support = {
            [](const abi::Host* h, uint32_t period, abi::Id* id) {
                *id = of(h).next_id++;
                of(h).timers.emplace_back(*id, period);
                return true;
            },
            [](const abi::Host* h, abi::Id id) {
                auto& t = of(h).timers;
                std::erase_if(t, [id](const auto& e) { return e.first == id; });
                return true;
            }};
        static const abi::HostPosixFdSupport fd_support = {
            [](const abi::Host* h, int fd, uint32_t) {
                of(h).fds.push_back(fd);
                return true;
            },
            [](const abi::Host*, int, uint32_t) { return true; },
            [](const abi::Host* h, int fd) {
                std::erase(of(h).fds, fd);
                return true;
            }};
        const std::string_view name(id);
        if (name == abi::EXT_TIMER_SUPPORT) return &timer_support;
        if (name == abi::EXT_POSIX_FD_SUPPORT) return &fd_support;
        // The rest as the plain test host has them.
        return of(h).base.host()->get_extension(of(h).base.host(), id);
    }
};

// A plug-in instance of `host`'s making.
const abi::Plugin* create(const abi::Host* host) {
    const abi::PluginFactory* f = Module::get().factory();
    const abi::Plugin* p = f->create_plugin(f, host, "com.pellwick.korva-lu");
    if (p != nullptr) p->init(p);
    return p;
}

class ClapGuiX11 : public ::testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 2500, 1500, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
    }
    void TearDown() override {
        if (display == nullptr) return;
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }

    // The host's loop for a while: ready watches, then every timer.
    void pump(RunLoopHost& h, const abi::Plugin* p, std::chrono::milliseconds how_long) {
        const auto* timer = static_cast<const abi::PluginTimerSupport*>(p->get_extension(p, abi::EXT_TIMER_SUPPORT));
        const auto* fd = static_cast<const abi::PluginPosixFdSupport*>(p->get_extension(p, abi::EXT_POSIX_FD_SUPPORT));
        const auto end = std::chrono::steady_clock::now() + how_long;
        while (std::chrono::steady_clock::now() < end) {
            std::vector<pollfd> watch;
            for (int f : h.fds) watch.push_back({f, POLLIN, 0});
            poll(watch.data(), watch.size(), 10);
            for (const pollfd& w : watch)
                if (w.revents & POLLIN) fd->on_fd(p, w.fd, abi::POSIX_FD_READ);
            for (const auto& [id, period] : std::vector(h.timers)) timer->on_timer(p, id);
        }
    }

    // Presses and releases a key in the plug-in's window.
    void key(KeySym sym) {
        Window root = 0, up = 0, *kids = nullptr;
        unsigned n = 0;
        XQueryTree(display, parent, &root, &up, &kids, &n);
        ASSERT_EQ(n, 1u);
        for (const int type : {KeyPress, KeyRelease}) {
            XEvent e{};
            e.xkey.type = type;
            e.xkey.display = display;
            e.xkey.window = kids[0];
            e.xkey.root = root;
            e.xkey.same_screen = True;
            e.xkey.keycode = XKeysymToKeycode(display, sym);
            XSendEvent(display, kids[0], True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        }
        XFree(kids);
        XFlush(display);
    }

    // The plug-in's windows inside the host's, with their sizes.
    std::vector<std::pair<int, int>> children() {
        XSync(display, False);
        Window root = 0, up = 0, *kids = nullptr;
        unsigned n = 0;
        std::vector<std::pair<int, int>> out;
        if (XQueryTree(display, parent, &root, &up, &kids, &n) == 0) return out;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a{};
            XGetWindowAttributes(display, kids[i], &a);
            if (a.map_state == IsViewable) out.emplace_back(a.width, a.height);
        }
        if (kids != nullptr) XFree(kids);
        return out;
    }

    Display* display = nullptr;
    Window parent = 0;
};

TEST_F(ClapGuiX11, EmbedsResizesScalesAndCloses) {
    RunLoopHost h;
    const abi::Plugin* p = create(&h.host);
    ASSERT_NE(p, nullptr);
    const auto* gui = static_cast<const abi::PluginGui*>(p->get_extension(p, abi::EXT_GUI));
    ASSERT_NE(gui, nullptr);
    EXPECT_TRUE(gui->is_api_supported(p, "x11", false));
    EXPECT_FALSE(gui->is_api_supported(p, "x11", true)) << "embedded only";
    EXPECT_FALSE(gui->is_api_supported(p, "win32", false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);

    ASSERT_TRUE(gui->create(p, "x11", false));
    uint32_t w = 0, hgt = 0;
    ASSERT_TRUE(gui->get_size(p, &w, &hgt));
    EXPECT_EQ(std::pair(w, hgt), std::pair(1000u, 700u));
    abi::Window window{};
    window.api = "x11";
    window.x11 = parent;
    ASSERT_TRUE(gui->set_parent(p, &window));
    EXPECT_TRUE(gui->show(p));
    EXPECT_FALSE(h.timers.empty()) << "the window runs on the host's timer";
    EXPECT_FALSE(h.fds.empty()) << "and on its watch of the X connection";
    pump(h, p, std::chrono::milliseconds(300));
    EXPECT_EQ(children(), (std::vector<std::pair<int, int>>{{1000, 700}}));

    uint32_t aw = 5000, ah = 100;
    ASSERT_TRUE(gui->adjust_size(p, &aw, &ah));
    EXPECT_EQ(std::pair(aw, ah), std::pair(2400u, 640u));
    ASSERT_TRUE(gui->set_size(p, 1200, 800));
    pump(h, p, std::chrono::milliseconds(100));
    EXPECT_EQ(children(), (std::vector<std::pair<int, int>>{{1200, 800}}));
    ASSERT_TRUE(gui->set_scale(p, 1.5));
    ASSERT_TRUE(gui->get_size(p, &w, &hgt));
    EXPECT_EQ(std::pair(w, hgt), std::pair(1800u, 1200u));
    pump(h, p, std::chrono::milliseconds(100));
    EXPECT_EQ(children(), (std::vector<std::pair<int, int>>{{1800, 1200}}));

    // A key in the editor steps the beat: the value is the plug-in's at once,
    // and the host hears it as a gesture at its next flush.
    key(XK_Up);
    pump(h, p, std::chrono::milliseconds(200));
    EXPECT_GT(h.base.record.flush_requests, 0u);
    double beat = 0;
    const auto* params = static_cast<const abi::PluginParams*>(p->get_extension(p, abi::EXT_PARAMS));
    ASSERT_TRUE(params->get_value(p, BEAT, &beat));
    EXPECT_EQ(beat, 2.0);
    struct Sent {
        std::vector<std::pair<uint16_t, double>> events;  // type, value
    } sent;
    const abi::OutputEvents out{&sent, [](const abi::OutputEvents* l, const abi::EventHeader* e) {
                                    auto& s = *static_cast<Sent*>(l->ctx);
                                    const auto* v = reinterpret_cast<const abi::ParamValueEvent*>(e);
                                    if (v->param_id == BEAT)
                                        s.events.emplace_back(e->type, e->type == abi::EVENT_PARAM_VALUE ? v->value : 0.0);
                                    return true;
                                }};
    params->flush(p, nullptr, &out);
    EXPECT_EQ(sent.events, (std::vector<std::pair<uint16_t, double>>{{abi::EVENT_PARAM_GESTURE_BEGIN, 0.0},
                                                                      {abi::EVENT_PARAM_VALUE, 2.0},
                                                                      {abi::EVENT_PARAM_GESTURE_END, 0.0}}));

    gui->destroy(p);
    EXPECT_TRUE(children().empty());
    EXPECT_TRUE(h.timers.empty());
    EXPECT_TRUE(h.fds.empty());
    // Again, as hosts do when the editor is opened a second time.
    ASSERT_TRUE(gui->create(p, "x11", false));
    ASSERT_TRUE(gui->set_parent(p, &window));
    pump(h, p, std::chrono::milliseconds(100));
    EXPECT_EQ(children().size(), 1u);
    p->destroy(p);  // with the editor open: it goes with the plug-in
    EXPECT_TRUE(children().empty());
    EXPECT_TRUE(h.timers.empty());
}

// A host without timers or a watch on the X connection cannot run the window.
TEST_F(ClapGuiX11, NoEditorWithoutTheHostsRunLoop) {
    TestHost plain;
    const abi::Plugin* p = create(plain.host());
    ASSERT_NE(p, nullptr);
    const auto* gui = static_cast<const abi::PluginGui*>(p->get_extension(p, abi::EXT_GUI));
    EXPECT_FALSE(gui->create(p, "x11", false));
    p->destroy(p);
}

}  // namespace
}  // namespace korva::clap::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::printf("no X server: skipped\n");
        return 77;
    }
    XCloseDisplay(d);
    return RUN_ALL_TESTS();
}
