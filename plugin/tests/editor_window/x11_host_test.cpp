// The editor in a real X11 window: a host window of our own with a run loop
// of its own opens the view inside it. The screen must show exactly the
// editor's offscreen drawing (read back with ImageMagick's `import`), a click
// through XTEST (`xdotool`) on "next" must reach the host as a Beat number
// edit, as must keys, typed digits, the wheel and a double click after it, and opening, resizing, rescaling and closing views must leave no
// handler registered with the run loop.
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
#include <memory>
#include <string>
#include <vector>

#include "editor_view.hpp"
#include "fake_context.hpp"
#include "favourites.hpp"
#include "plugin.hpp"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with the headers above.
#include <X11/Xlib.h>

namespace korva::vst3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Clock = std::chrono::steady_clock;

const ParamID BEAT_ID = plugin::param_hash("beat");

bool iid_is(const TUID iid, const FUID& id) { return FUnknownPrivate::iidEqual(iid, id.toTUID()); }

// The host's run loop: descriptors and timers, run by poll() on this thread.
class RunLoop final : public Linux::IRunLoop {
public:
    struct Timer {
        Linux::ITimerHandler* handler;
        int interval_ms;
        Clock::time_point due;
    };

    std::vector<std::pair<Linux::IEventHandler*, int>> fds;
    std::vector<Timer> timers;
    // Time spent inside the handlers: what the editor costs the host.
    double handler_ms = 0.0;

    tresult PLUGIN_API queryInterface(const TUID, void** obj) override { return *obj = nullptr, kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor fd) override {
        h->addRef();
        fds.emplace_back(h, fd);
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* h) override {
        for (auto it = fds.begin(); it != fds.end(); ++it)
            if (it->first == h) {
                fds.erase(it);
                h->release();
                return kResultOk;
            }
        return kInvalidArgument;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms) override {
        h->addRef();
        timers.push_back({h, static_cast<int>(ms), Clock::now() + std::chrono::milliseconds(ms)});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* h) override {
        for (auto it = timers.begin(); it != timers.end(); ++it)
            if (it->handler == h) {
                timers.erase(it);
                h->release();
                return kResultOk;
            }
        return kInvalidArgument;
    }

    // Runs the loop until `done` holds (at most `max_ms`), then a little
    // longer so that what it changed is painted: a loaded machine may take
    // its time over another process's input.
    template <class Done>
    void run_until(Done done, Display* host, int max_ms = 5000) {
        for (int waited = 0; waited < max_ms && !done(); waited += 20) run(20, host);
        run(100, host);
    }

    // Runs the loop for `ms` milliseconds; `host` is the host's own
    // connection, drained as a host would.
    void run(int ms, Display* host) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            while (XPending(host) > 0) {
                XEvent ev;
                XNextEvent(host, &ev);
            }
            std::vector<pollfd> p;
            for (auto& [h, fd] : fds) p.push_back({fd, POLLIN, 0});
            auto next = end;
            for (const Timer& t : timers) next = std::min(next, t.due);
            // Rounded up: a wait cut to 0 ms would spin until the timer is due.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            poll(p.data(), p.size(), static_cast<int>(std::max<int64_t>(wait, 0)));
            // Handlers may unregister themselves (or others) as they run: go by copies.
            const auto start = Clock::now();
            for (size_t i = 0; i < p.size(); ++i)
                if ((p[i].revents & POLLIN) && i < fds.size() && fds[i].second == p[i].fd) fds[i].first->onFDIsSet(p[i].fd);
            const auto now = Clock::now();
            std::vector<Linux::ITimerHandler*> fire;
            for (Timer& t : timers)
                if (t.due <= now) {
                    t.due = now + std::chrono::milliseconds(t.interval_ms);
                    fire.push_back(t.handler);
                }
            for (Linux::ITimerHandler* h : fire)
                for (const Timer& t : timers)
                    if (t.handler == h) {
                        h->onTimer();
                        break;
                    }
            handler_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
    }
};

// The host window's frame: a resize request resizes the host window and
// gives the view its new size, as hosts do.
class Frame final : public IPlugFrame {
public:
    Frame(RunLoop& loop, Display* d, Window w) : loop_(loop), display_(d), window_(w) {}
    int resizes = 0;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (iid_is(iid, Linux::IRunLoop::iid)) return *obj = &loop_, kResultOk;
        if (iid_is(iid, IPlugFrame::iid) || iid_is(iid, FUnknown::iid)) return *obj = this, kResultOk;
        return *obj = nullptr, kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* r) override {
        ++resizes;
        XResizeWindow(display_, window_, static_cast<unsigned>(r->getWidth()), static_cast<unsigned>(r->getHeight()));
        XSync(display_, False);
        return view->onSize(r);
    }

private:
    RunLoop& loop_;
    Display* display_;
    Window window_;
};

// What the host sees of the editor's edits, in order.
class Handler final : public IComponentHandler {
public:
    struct Call {
        char what;  // 'b'egin, 'p'erform, 'e'nd
        ParamID id;
        ParamValue value;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override { return *obj = nullptr, kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API beginEdit(ParamID id) override { return calls.push_back({'b', id, 0}), kResultOk; }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue v) override { return calls.push_back({'p', id, v}), kResultOk; }
    tresult PLUGIN_API endEdit(ParamID id) override { return calls.push_back({'e', id, 0}), kResultOk; }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
};

int run_tool(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Where the screenshots go: a folder of this run's own (runs may overlap).
// A matching screenshot is removed; a failing one stays for a look.
std::string shot_path(const std::string& name) {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("korva-editor-window-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return (dir / (name + ".ppm")).string();
}

// The window as the X server shows it, through ImageMagick's `import`.
Picture screenshot(Window w, const std::string& name) {
    const std::string file = shot_path(name);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(w));
    Picture pic;
    if (run_tool("import -window " + std::string(id) + " -depth 8 ppm:" + file) != 0) return pic;
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> pic.width >> pic.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255) return Picture{};
    pic.rgb.resize(static_cast<size_t>(pic.width) * pic.height * 3);
    in.read(reinterpret_cast<char*>(pic.rgb.data()), static_cast<std::streamsize>(pic.rgb.size()));
    return pic;
}

void write_ppm(const std::string& file, const editor::EditorUi& ui) {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << ui.width() << " " << ui.height() << "\n255\n";
    for (int i = 0; i < ui.width() * ui.height(); ++i) {
        const uint32_t p = ui.pixels()[i];
        const char c[3] = {char(p >> 16), char(p >> 8), char(p)};
        out.write(c, 3);
    }
}

// Pixels of the editor's drawing that differ from the screen's top-left corner.
::testing::AssertionResult screen_shows(Window w, const editor::EditorUi& ui, const std::string& name) {
    const Picture pic = screenshot(w, name + "-screen");
    if (pic.width < ui.width() || pic.height < ui.height())
        return ::testing::AssertionFailure() << "screenshot " << pic.width << "x" << pic.height << ", editor "
                                             << ui.width() << "x" << ui.height();
    long differ = 0;
    for (int y = 0; y < ui.height(); ++y)
        for (int x = 0; x < ui.width(); ++x) {
            const uint32_t p = ui.pixels()[static_cast<size_t>(y) * ui.width() + x];
            const uint8_t* s = &pic.rgb[(static_cast<size_t>(y) * pic.width + x) * 3];
            if (s[0] != ((p >> 16) & 0xff) || s[1] != ((p >> 8) & 0xff) || s[2] != (p & 0xff)) ++differ;
        }
    if (differ == 0) {
        std::filesystem::remove(shot_path(name + "-screen"));
        return ::testing::AssertionSuccess();
    }
    write_ppm(shot_path(name + "-expected"), ui);
    return ::testing::AssertionFailure() << differ << " pixels differ; see " << shot_path(name + "-screen")
                                         << " and " << shot_path(name + "-expected");
}

// The editor drawn offscreen for an instance as it starts.
std::unique_ptr<editor::EditorUi> offscreen_default(int width, int height) {
    static editor::testing::FakeHost host;
    static editor::Favourites none{std::filesystem::path{}};
    editor::EditorContext context = host.context(&none);
#ifndef KORVA_DRAG_FILES
    context.drag_files = nullptr;  // the module is built without the drag cache
#endif
    auto ui = std::make_unique<editor::EditorUi>(context);
    ui->resize(width, height, 1.0);
    std::vector<editor::Rect> dirty;
    ui->tick();
    ui->paint(dirty);
    return ui;
}

class EditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        if (display_ == nullptr) return;
        for (Window w : windows_) XDestroyWindow(display_, w);
        XCloseDisplay(display_);
    }

    // A top-level host window, mapped and on screen.
    Window host_window(int w, int h) {
        const int screen = DefaultScreen(display_);
        const Window win = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, static_cast<unsigned>(w),
                                               static_cast<unsigned>(h), 0, 0, BlackPixel(display_, screen));
        XSelectInput(display_, win, StructureNotifyMask);
        XMapWindow(display_, win);
        for (XEvent ev;;) {
            XNextEvent(display_, &ev);
            if (ev.type == MapNotify && ev.xmap.window == win) break;
        }
        windows_.push_back(win);
        return win;
    }

    // The view's child window inside `host`, by asking the server.
    Window child_of(Window host) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        XQueryTree(display_, host, &root, &parent, &children, &n);
        const Window c = n > 0 ? children[0] : 0;
        if (children != nullptr) XFree(children);
        return c;
    }

    Display* display_ = nullptr;
    RunLoop loop_;
    std::vector<Window> windows_;
};

struct Instance {
    Instance() : object(create_plugin()) {
        object->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller));
        controller->initialize(nullptr);
    }
    ~Instance() {
        controller->terminate();
        controller->release();
        object->release();
    }
    FUnknown* object;
    IEditController* controller = nullptr;
};

// An instance set up to play at 8000 Hz with the transport running.
struct Player {
    static constexpr int32 block = 512;
    Instance inst;
    IAudioProcessor* processor = nullptr;
    IComponent* component = nullptr;
    std::vector<std::vector<float>> channels = std::vector<std::vector<float>>(10, std::vector<float>(block));
    std::vector<float*> pointers = std::vector<float*>(10);
    AudioBusBuffers outputs[5]{};
    ProcessContext context{};
    ProcessData data{};

    explicit Player(int32 mode) {
        inst.object->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
        inst.object->queryInterface(IComponent::iid, reinterpret_cast<void**>(&component));
        for (size_t i = 0; i < 10; ++i) pointers[i] = channels[i].data();
        for (int b = 0; b < 5; ++b) {
            outputs[b].numChannels = 2;
            outputs[b].channelBuffers32 = &pointers[size_t(2 * b)];
        }
        context.sampleRate = 8000.0;
        context.state = ProcessContext::kPlaying;
        data.numSamples = block;
        data.numOutputs = 5;
        data.outputs = outputs;
        data.processContext = &context;
        ProcessSetup setup{mode, kSample32, block, 8000.0};
        processor->setupProcessing(setup);
        component->setActive(true);
        processor->setProcessing(true);
    }
    ~Player() {
        processor->setProcessing(false);
        component->setActive(false);
        processor->release();
        component->release();
    }
    // One block; its ten channels appended to `out`.
    void run(std::vector<float>& out) {
        processor->process(data);
        context.projectTimeSamples += block;
        for (const auto& c : channels) out.insert(out.end(), c.begin(), c.end());
    }
};

TEST_F(EditorWindowTest, ShowsTheDrawingAndAClickOnNextReachesTheHost) {
    Instance inst;
    Handler handler;
    inst.controller->setComponentHandler(&handler);
    const Window host = host_window(editor::EditorUi::default_width, editor::EditorUi::default_height);
    Frame frame(loop_, display_, host);
    // Opening, as a host does it: the view, its size, its frame, the window.
    const auto opening = Clock::now();
    IPlugView* view = inst.controller->createView(ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), editor::EditorUi::default_width);
    EXPECT_EQ(size.getHeight(), editor::EditorUi::default_height);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(host), kPlatformTypeX11EmbedWindowID), kResultOk);
    XSync(display_, False);
    std::printf("opened in %.1f ms\n", std::chrono::duration<double, std::milli>(Clock::now() - opening).count());
    EXPECT_EQ(loop_.fds.size(), 1u);
    EXPECT_EQ(loop_.timers.size(), 1u);
    loop_.run(300, display_);
    // For the record, not a limit: what a second of an idle editor costs.
    const double before = loop_.handler_ms;
    loop_.run(1000, display_);
    std::printf("idle editor: %.2f ms in its handlers in 1 s\n", loop_.handler_ms - before);

    const auto& ui = static_cast<EditorView*>(view)->ui();
    EXPECT_TRUE(screen_shows(host, ui, "editor-opened"));
    // ... which is the offscreen drawing of an editor over an instance at
    // its defaults, nothing played yet and no favourites.
    EXPECT_TRUE(screen_shows(host, *offscreen_default(ui.width(), ui.height()), "editor-offscreen"));

    // "next", clicked through the XTEST extension.
    const editor::Rect next = ui.where(editor::Control::next, 0);
    char command[160];
    std::snprintf(command, sizeof command, "xdotool mousemove --window 0x%lx %d %d click 1",
                  static_cast<unsigned long>(host), next.x + next.w / 2, next.y + next.h / 2);
    ASSERT_EQ(run_tool(command), 0);
    loop_.run_until([&] { return handler.calls.size() >= 3; }, display_);
    // One gesture, Beat number 2, and the controller holds it too.
    ASSERT_EQ(handler.calls.size(), 3u);
    const double performed = handler.calls[1].value;
    const std::vector<Handler::Call> expected = {{'b', BEAT_ID, 0}, {'p', BEAT_ID, performed}, {'e', BEAT_ID, 0}};
    EXPECT_EQ(handler.calls, expected);
    EXPECT_EQ(inst.controller->normalizedParamToPlain(BEAT_ID, performed), 2.0);
    EXPECT_EQ(inst.controller->normalizedParamToPlain(BEAT_ID, inst.controller->getParamNormalized(BEAT_ID)), 2.0);
    EXPECT_TRUE(screen_shows(host, ui, "editor-next"));

    // The click gave the editor the keyboard: the right arrow steps on, and
    // so does the wheel turned up (button 4).
    ASSERT_EQ(run_tool("xdotool key Right click 4"), 0);
    loop_.run_until([&] { return handler.calls.size() >= 9; }, display_);
    EXPECT_EQ(inst.controller->normalizedParamToPlain(BEAT_ID, inst.controller->getParamNormalized(BEAT_ID)), 4.0);
    EXPECT_EQ(handler.calls.size(), 9u);
    EXPECT_TRUE(screen_shows(host, ui, "editor-keys"));

    // Typed digits: a click on the number, "42", Enter.
    const editor::Rect field = ui.where(editor::Control::beat_field, 0);
    std::snprintf(command, sizeof command, "xdotool mousemove --window 0x%lx %d %d click 1 type 42",
                  static_cast<unsigned long>(host), field.x + field.w / 2, field.y + field.h / 2);
    ASSERT_EQ(run_tool(command), 0);
    loop_.run_until([&] { return ui.typed_text() == "42"; }, display_);
    ASSERT_EQ(run_tool("xdotool key Return"), 0);
    loop_.run_until([&] { return !ui.typing(); }, display_);
    EXPECT_EQ(inst.controller->normalizedParamToPlain(BEAT_ID, inst.controller->getParamNormalized(BEAT_ID)), 42.0);

    // A double click on a fader's track: the first click moves the level
    // there, the second (counted as a double click) puts it back to 0 dB.
    const ParamID drums = plugin::param_hash("drums");
    const editor::Rect track = ui.where(editor::Control::fader, 0);
    std::snprintf(command, sizeof command, "xdotool mousemove --window 0x%lx %d %d click --repeat 2 --delay 80 1",
                  static_cast<unsigned long>(host), track.x + track.w / 4, track.y + track.h / 2);
    const size_t calls_before = handler.calls.size();
    ASSERT_EQ(run_tool(command), 0);
    loop_.run_until([&] { return handler.calls.size() >= calls_before + 6; }, display_);
    std::vector<double> levels;
    for (size_t i = calls_before; i < handler.calls.size(); ++i)
        if (handler.calls[i].what == 'p' && handler.calls[i].id == drums) levels.push_back(handler.calls[i].value);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_LT(inst.controller->normalizedParamToPlain(drums, levels[0]), 0.5);
    EXPECT_EQ(levels[1], inst.controller->plainParamToNormalized(drums, 1.0));  // 0 dB
    EXPECT_EQ(inst.controller->getParamNormalized(drums), levels[1]);

    // Keys a host hands the view itself (Steinberg's virtual key codes) step
    // the beat as the window's own keys do; keys the editor does not use go
    // back to the host.
    const struct {
        char16 key;
        int16 code;
        tresult result;
        double beat;
    } forwarded[] = {
        {0, 13, kResultTrue, 43},  // right
        {0, 11, kResultTrue, 42},  // left
        {0, 11, kResultTrue, 41},
        {0, 15, kResultFalse, 41},  // page up: not the editor's
    };
    for (const auto& f : forwarded) {
        EXPECT_EQ(view->onKeyDown(f.key, f.code, 0), f.result) << f.code;
        EXPECT_EQ(inst.controller->normalizedParamToPlain(BEAT_ID, inst.controller->getParamNormalized(BEAT_ID)),
                  f.beat)
            << f.code;
    }

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(loop_.fds.empty());
    EXPECT_TRUE(loop_.timers.empty());
    view->setFrame(nullptr);
    view->release();
}

TEST_F(EditorWindowTest, ResizesAndRescalesWithinItsLimits) {
    Instance inst;
    IPlugView* view = inst.controller->createView(ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->canResize(), kResultTrue);
    using Ui = editor::EditorUi;
    struct Case {
        int ask_w, ask_h, want_w, want_h;
    };
    const Case limits[] = {
        {10, 10, Ui::min_width, Ui::min_height},
        {100000, 100000, Ui::max_width, Ui::max_height},
        {Ui::min_width + 33, Ui::max_height - 7, Ui::min_width + 33, Ui::max_height - 7},
    };
    for (const Case& c : limits) {
        ViewRect r(5, 7, 5 + c.ask_w, 7 + c.ask_h);
        EXPECT_EQ(view->checkSizeConstraint(&r), kResultTrue);
        EXPECT_EQ(r.left, 5);
        EXPECT_EQ(r.top, 7);
        EXPECT_EQ(r.getWidth(), c.want_w);
        EXPECT_EQ(r.getHeight(), c.want_h);
    }

    const Window host = host_window(Ui::max_width * 2, Ui::max_height);
    Frame frame(loop_, display_, host);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(host), kPlatformTypeX11EmbedWindowID), kResultOk);
    const auto& ui = static_cast<EditorView*>(view)->ui();

    // A host resize, then the content scale: the view asks its frame for the
    // scaled size, and the window and the drawing follow.
    ViewRect r(0, 0, Ui::min_width + 100, Ui::min_height + 50);
    ASSERT_EQ(view->onSize(&r), kResultOk);
    loop_.run(100, display_);
    XWindowAttributes wa{};
    XGetWindowAttributes(display_, child_of(host), &wa);
    EXPECT_EQ(wa.width, Ui::min_width + 100);
    EXPECT_EQ(wa.height, Ui::min_height + 50);
    EXPECT_TRUE(screen_shows(host, ui, "editor-resized"));

    IPlugViewContentScaleSupport* scaling = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scaling)), kResultOk);
    EXPECT_EQ(scaling->setContentScaleFactor(2.0f), kResultTrue);
    EXPECT_EQ(frame.resizes, 1);
    loop_.run(100, display_);
    ViewRect now;
    view->getSize(&now);
    EXPECT_EQ(now.getWidth(), 2 * (Ui::min_width + 100));
    EXPECT_EQ(ui.width(), now.getWidth());
    XGetWindowAttributes(display_, child_of(host), &wa);
    EXPECT_EQ(wa.width, now.getWidth());
    EXPECT_TRUE(screen_shows(host, ui, "editor-scaled"));
    scaling->release();

    view->removed();
    view->release();
    EXPECT_TRUE(loop_.fds.empty());
    EXPECT_TRUE(loop_.timers.empty());
}

TEST_F(EditorWindowTest, OpensAndClosesManyTimesSeveralAtOnce) {
    Instance a, b;
    ViewRect size;
    IPlugView* probe = a.controller->createView(ViewType::kEditor);
    probe->getSize(&size);
    probe->release();
    const Window host = host_window(size.getWidth(), size.getHeight());
    Frame frame(loop_, display_, host);
    EXPECT_EQ(a.controller->createView("no such view"), nullptr);

    for (int round = 0; round < 20; ++round) {
        std::vector<IPlugView*> views = {a.controller->createView(ViewType::kEditor),
                                         b.controller->createView(ViewType::kEditor),
                                         a.controller->createView(ViewType::kEditor)};
        for (IPlugView* v : views) {
            ASSERT_NE(v, nullptr);
            v->setFrame(&frame);
            ASSERT_EQ(v->attached(reinterpret_cast<void*>(host), kPlatformTypeX11EmbedWindowID), kResultOk);
            // A second attach of an attached view is refused, and changes nothing.
            EXPECT_EQ(v->attached(reinterpret_cast<void*>(host), kPlatformTypeX11EmbedWindowID), kResultFalse);
        }
        EXPECT_EQ(loop_.timers.size(), 3u);
        loop_.run(round == 0 ? 100 : 5, display_);
        // Closed in another order than opened; the last one is released while
        // still attached, as a host tearing down might.
        views[1]->removed();
        views[0]->removed();
        views[1]->release();
        views[0]->release();
        views[2]->release();
        EXPECT_TRUE(loop_.fds.empty());
        EXPECT_TRUE(loop_.timers.empty());
    }

    // One view attached and removed again and again, as some hosts do with
    // a view they keep.
    IPlugView* kept = a.controller->createView(ViewType::kEditor);
    kept->setFrame(&frame);
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(kept->attached(reinterpret_cast<void*>(host), kPlatformTypeX11EmbedWindowID), kResultOk);
        loop_.run(30, display_);
        EXPECT_TRUE(screen_shows(host, static_cast<EditorView*>(kept)->ui(), "editor-kept"));
        EXPECT_EQ(kept->removed(), kResultOk);
        EXPECT_EQ(child_of(host), 0u);
        EXPECT_TRUE(loop_.timers.empty());
    }
    kept->release();
}

// Exported (offline) audio is the same bits whether an editor is opened,
// shown and closed between the blocks or never opened at all.
TEST_F(EditorWindowTest, TheEditorNeverChangesTheOutput) {
    std::vector<float> without, with;
    {
        Player plain(kOffline);
        for (int b = 0; b < 40; ++b) plain.run(without);
    }
    Player watched(kOffline);
    ViewRect size;
    IPlugView* probe = watched.inst.controller->createView(ViewType::kEditor);
    probe->getSize(&size);
    probe->release();
    const Window host = host_window(size.getWidth(), size.getHeight());
    Frame frame(loop_, display_, host);
    IPlugView* view = nullptr;
    for (int b = 0; b < 40; ++b) {
        if (b % 4 == 0) {
            view = watched.inst.controller->createView(ViewType::kEditor);
            view->setFrame(&frame);
            ASSERT_EQ(view->attached(reinterpret_cast<void*>(host), kPlatformTypeX11EmbedWindowID), kResultOk);
        }
        watched.run(with);
        loop_.run(25, display_);
        if (b % 4 == 2) {
            view->removed();
            view->release();
            view = nullptr;
        }
    }
    ASSERT_EQ(with.size(), without.size());
    EXPECT_TRUE(with == without);
    bool sounds = false;
    for (float v : with) sounds = sounds || v != 0.0f;
    EXPECT_TRUE(sounds);
}

// A view closed, and its instance released, while the loop it asked for is
// still being made.
TEST_F(EditorWindowTest, ClosesWhileARenderRuns) {
    const Window host = host_window(200, 200);
    Frame frame(loop_, display_, host);
    for (int round = 0; round < 3; ++round) {
        auto player = std::make_unique<Player>(kRealtime);
        std::vector<float> out;
        player->run(out);  // asks for the first loop
        IPlugView* view = player->inst.controller->createView(ViewType::kEditor);
        view->setFrame(&frame);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(host), kPlatformTypeX11EmbedWindowID), kResultOk);
        loop_.run(round * 20, display_);
        view->removed();
        view->release();
        player.reset();
        EXPECT_TRUE(loop_.timers.empty());
    }
}

TEST_F(EditorWindowTest, RefusesWithoutARunLoopOrOnAnotherPlatform) {
    Instance inst;
    IPlugView* view = inst.controller->createView(ViewType::kEditor);
    const Window host = host_window(100, 100);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(host), kPlatformTypeHWND), kResultFalse);
    // No frame, so no run loop to run the window from.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(host), kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(child_of(host), 0u);

    // A window id that is not there: refused, not an X error that ends the process.
    Frame frame(loop_, display_, host);
    view->setFrame(&frame);
    const Window bogus = host + 0x1000;
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(bogus), kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_TRUE(loop_.fds.empty());
    EXPECT_TRUE(loop_.timers.empty());
    view->release();
}

TEST_F(EditorWindowTest, SurvivesTheHostDestroyingItsWindowFirst) {
    Instance inst;
    IPlugView* view = inst.controller->createView(ViewType::kEditor);
    ViewRect size;
    view->getSize(&size);
    const Window host = host_window(size.getWidth(), size.getHeight());
    Frame frame(loop_, display_, host);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(host), kPlatformTypeX11EmbedWindowID), kResultOk);
    loop_.run(50, display_);
    XDestroyWindow(display_, host);
    XSync(display_, False);
    windows_.clear();
    // The editor goes on painting into nothing, then is closed.
    ViewRect r(0, 0, size.getWidth() + 10, size.getHeight());
    view->onSize(&r);
    loop_.run(100, display_);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(loop_.timers.empty());
    view->release();
}

}  // namespace
}  // namespace korva::vst3

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The editors' favourites go to a folder of this run's, not the user's.
    const auto config = std::filesystem::temp_directory_path() / ("korva-editor-config-" + std::to_string(getpid()));
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::puts("no X display: skipped");
        return 77;
    }
    XCloseDisplay(d);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(korva::vst3::shot_path("x")).parent_path(), ignored);  // if empty
    std::filesystem::remove_all(config, ignored);
    return result;
}
