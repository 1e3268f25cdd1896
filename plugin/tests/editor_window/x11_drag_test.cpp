// The drag handles' files offered by XDND, under a private Xvfb: a drop
// target of our own (another process, on its own connection) takes a drag
// driven through XTEST (`xdotool`) and reports what it was offered, the URI
// list and the bytes of the files it names, which must be korva-lu's own. A
// target that refuses, and Escape before the release, get no drop.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drag_cache.hpp"
#include "drag_source_x11.hpp"
#include "korva/styles.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace korva::vst3 {
namespace {

using plugin::editor::platform::file_uri;
using plugin::editor::platform::offer_files_by_xdnd;

namespace fs = std::filesystem;
using plugin::editor::DragItem;
using plugin::editor::DragOrder;

constexpr int TARGET_X = 600, TARGET_Y = 100, SOURCE_X = 50, SOURCE_Y = 100, SIDE = 300;

uint64_t digest(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string path_of(const std::string& uri) {
    std::string path;
    for (size_t i = 7; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size()) {
            path += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    return path;
}

void wait_mapped(Display* d, Window w) {
    for (;;) {
        XEvent ev;
        XWindowEvent(d, w, StructureNotifyMask, &ev);
        if (ev.type == MapNotify) return;
    }
}

std::string atom_name(Display* d, Atom a) {
    char* n = XGetAtomName(d, a);
    std::string s = n ? n : "";
    if (n) XFree(n);
    return s;
}

std::string fetch(Display* d, Window w, Atom selection, Atom type, Time time) {
    const Atom property = XInternAtom(d, "KORVA_DROP", False);
    XConvertSelection(d, selection, type, property, w, time);
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type != SelectionNotify) continue;
        if (ev.xselection.property == 0) return "<refused>";
        Atom got = 0;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, w, property, 0, 1 << 20, True, AnyPropertyType, &got, &format, &count, &left, &data);
        std::string s(reinterpret_cast<char*>(data), count);
        if (data) XFree(data);
        return s;
    }
}

// The drop target, in a child process: reports, a line each, the offered
// types, whether it saw a leave and a drop, the URI list and text/plain as
// given, and the digest of each file the list names.
[[noreturn]] void run_target(bool accept, int ready_fd, int report_fd) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) _exit(3);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), TARGET_X, TARGET_Y, SIDE, SIDE, 0, 0, 0);
    const Atom aware = XInternAtom(d, "XdndAware", False);
    const long version = 5;
    XChangeProperty(d, w, aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&version), 1);
    XSelectInput(d, w, StructureNotifyMask);
    XMapWindow(d, w);
    wait_mapped(d, w);
    XSync(d, False);
    if (write(ready_fd, "r", 1) != 1) _exit(4);

    const Atom enter = XInternAtom(d, "XdndEnter", False), position = XInternAtom(d, "XdndPosition", False),
               status = XInternAtom(d, "XdndStatus", False), leave = XInternAtom(d, "XdndLeave", False),
               drop = XInternAtom(d, "XdndDrop", False), finished = XInternAtom(d, "XdndFinished", False),
               copy = XInternAtom(d, "XdndActionCopy", False), selection = XInternAtom(d, "XdndSelection", False);
    std::string report, types;
    bool left = false, dropped = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!left && !dropped && std::chrono::steady_clock::now() < end) {
        if (XPending(d) == 0) {
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 50);
            continue;
        }
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type != ClientMessage) continue;
        const XClientMessageEvent& m = ev.xclient;
        const Window source = static_cast<Window>(m.data.l[0]);
        if (m.message_type == enter) {
            for (int i = 2; i < 5; ++i)
                if (m.data.l[i] != 0) types += (types.empty() ? "" : ",") + atom_name(d, static_cast<Atom>(m.data.l[i]));
        } else if (m.message_type == position) {
            XEvent r{};
            r.xclient.type = ClientMessage;
            r.xclient.window = source;
            r.xclient.message_type = status;
            r.xclient.format = 32;
            r.xclient.data.l[0] = static_cast<long>(w);
            r.xclient.data.l[1] = accept ? 1 : 0;
            r.xclient.data.l[4] = accept ? static_cast<long>(copy) : 0;
            XSendEvent(d, source, False, NoEventMask, &r);
            XFlush(d);
        } else if (m.message_type == leave) {
            left = true;
        } else if (m.message_type == drop) {
            dropped = true;
            const Time time = static_cast<Time>(m.data.l[2]);
            const std::string uris = fetch(d, w, selection, XInternAtom(d, "text/uri-list", False), time);
            const std::string plain = fetch(d, w, selection, XInternAtom(d, "text/plain", False), time);
            report += "uris " + uris + "\nplain " + plain + "\n";
            std::istringstream lines(uris);
            for (std::string line; std::getline(lines, line);) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (!line.empty()) report += "file " + std::to_string(digest(read_file(path_of(line)))) + "\n";
            }
            XEvent r{};
            r.xclient.type = ClientMessage;
            r.xclient.window = source;
            r.xclient.message_type = finished;
            r.xclient.format = 32;
            r.xclient.data.l[0] = static_cast<long>(w);
            r.xclient.data.l[1] = 1;
            r.xclient.data.l[2] = static_cast<long>(copy);
            XSendEvent(d, source, False, NoEventMask, &r);
            XFlush(d);
        }
    }
    report = "types " + types + "\nleft " + std::to_string(left) + "\ndropped " + std::to_string(dropped) + "\n" + report;
    if (write(report_fd, report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(5);
    XCloseDisplay(d);
    _exit(0);
}

struct DragCase {
    const char* name;
    bool accept;
    bool escape;  // Escape before the release
    bool taken;
};

class XdndDrag : public ::testing::TestWithParam<DragCase> {
protected:
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / ("korva-xdnd-test-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        const plugin::LoopKey key{3, 2, 0.0f, 8000.0f};
        const std::string command = std::string(KORVA_LU_PATH) + " render --midi --sound cold --beat 2 --rate 8000 --out " +
                                    (root_ / "cli").string() + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::shared_ptr<plugin::drag::RenderedDragLoop> kept;
        for (const DragItem item : {DragItem::midi, DragItem::drums}) {
            DragOrder order;
            order.key = key;
            order.item = item;
            order.tempo = 99.0f;
            order.key_text = "D minor";
            for (const std::string& p : plugin::drag::write_drag_files(order, root_ / "cache", {}, kept))
                paths_.push_back(p);
        }
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    static inline fs::path root_;
    static inline std::vector<std::string> paths_;
};

TEST_P(XdndDrag, TargetGetsTheFilesOrNothing) {
    if (std::system("command -v xdotool > /dev/null") != 0) GTEST_SKIP() << "no xdotool";
    const DragCase& c = GetParam();
    int ready[2], report[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(report[0]);
        run_target(c.accept, ready[1], report[1]);
    }
    close(ready[1]);
    close(report[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the target did not start";

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), SOURCE_X, SOURCE_Y, SIDE, SIDE, 0, 0, 0);
    XSelectInput(d, source, StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask);
    XMapWindow(d, source);
    wait_mapped(d, source);
    XSync(d, False);

    // The press on the source, then the path to the target and the release,
    // played while the drag runs.
    ASSERT_EQ(std::system("xdotool mousemove 150 200 mousedown 1"), 0);
    std::string moves = "(sleep 0.4; xdotool mousemove 400 250; sleep 0.2; xdotool mousemove 700 250; sleep 0.3; "
                        "xdotool mousemove 720 260; sleep 0.4; ";
    if (c.escape) moves += "xdotool key Escape; sleep 0.3; ";
    moves += "xdotool mouseup 1) > /dev/null 2>&1 &";
    ASSERT_EQ(std::system(moves.c_str()), 0);

    const bool taken = offer_files_by_xdnd(d, source, paths_);
    EXPECT_EQ(taken, c.taken);
    XCloseDisplay(d);

    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_NE(got.find("types text/uri-list,text/plain\n"), std::string::npos) << got;
    if (!c.taken) {
        EXPECT_NE(got.find("left 1\ndropped 0\n"), std::string::npos) << got;
        return;
    }
    std::string uris;
    for (const std::string& p : paths_) uris += file_uri(p) + "\r\n";
    EXPECT_NE(uris.find("file:///"), std::string::npos);
    EXPECT_NE(uris.find("Cold%20808%202%20-%2099%20bpm%20D%20minor%20-%20MIDI.mid"), std::string::npos) << uris;
    std::string expected = "left 0\ndropped 1\nuris " + uris + "\nplain " + uris + "\n";
    for (const char* cli : {"beat.mid", "drums.wav"})
        expected += "file " + std::to_string(digest(read_file(root_ / "cli" / cli))) + "\n";
    EXPECT_NE(got.find(expected), std::string::npos) << got;
}

INSTANTIATE_TEST_SUITE_P(Drops, XdndDrag,
                         ::testing::Values(DragCase{"accepted", true, false, true},
                                           DragCase{"refused", false, false, false},
                                           DragCase{"escaped", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korva::vst3

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (XOpenDisplay(nullptr) == nullptr) {
        std::fprintf(stderr, "no X display: skipped\n");
        return 77;
    }
    return RUN_ALL_TESTS();
}
