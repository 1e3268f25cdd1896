// The editor in a real Win32 window, under Wine: a host window of our own
// opens the view inside it. What the window shows (read back with
// BitBlt) must be the editor's offscreen drawing, a click on "next"
// must reach the host as a Beat number edit, a resize and a content scale
// must reach window and drawing, and views opened and closed again and again
// must leave no window behind. Given the built module, it loads it as a host
// does and checks that its editor shows the editor's offscreen drawing of an
// instance at its defaults, again after the module was unloaded and loaded
// (its window class removed at exit and registered anew). Exit code 0 when
// every check passes.
//
//   wine korva_editor_win32_test.exe [path\to\Korva-Lu.vst3]
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor_view.hpp"
#include "fake_context.hpp"
#include "favourites.hpp"
#include "plugin.hpp"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using korva::vst3::EditorView;
namespace editor = korva::plugin::editor;

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++failures;
}

const ParamID BEAT_ID = korva::plugin::param_hash("beat");

class Handler final : public IComponentHandler {
public:
    std::string calls;
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override { return *obj = nullptr, kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API beginEdit(ParamID id) override { return calls += id == BEAT_ID ? "b" : "?", kResultOk; }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue) override { return calls += id == BEAT_ID ? "p" : "?", kResultOk; }
    tresult PLUGIN_API endEdit(ParamID id) override { return calls += id == BEAT_ID ? "e" : "?", kResultOk; }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
};

// Resizes the host window to what the view asks and tells the view.
class Frame final : public IPlugFrame {
public:
    explicit Frame(HWND host) : host_(host) {}
    int resizes = 0;
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override { return *obj = nullptr, kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* r) override {
        ++resizes;
        SetWindowPos(host_, nullptr, 0, 0, r->getWidth(), r->getHeight(), SWP_NOZORDER | SWP_NOMOVE);
        return view->onSize(r);
    }

private:
    HWND host_;
};

void pump(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    }
}

HWND first_child(HWND host) { return GetWindow(host, GW_CHILD); }

// The child window's pixels as they are on the screen, 0x00RRGGBB.
std::vector<uint32_t> read_back(HWND w, int width, int height) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(w);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP dib = CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    std::vector<uint32_t> out;
    if (w != nullptr && BitBlt(mem, 0, 0, width, height, screen, 0, 0, SRCCOPY)) {
        GdiFlush();
        const auto* p = static_cast<const uint32_t*>(bits);
        out.assign(p, p + static_cast<size_t>(width) * height);
        for (uint32_t& v : out) v &= 0xffffff;
    }
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(w, screen);
    return out;
}

// The editor drawn offscreen for an instance as it starts.
std::unique_ptr<editor::EditorUi> offscreen_default(int width, int height) {
    static editor::testing::FakeHost fake;
    static editor::Favourites none{std::filesystem::path{}};
    editor::EditorContext context = fake.context(&none);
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

bool shows(HWND host, const editor::EditorUi& ui) {
    const std::vector<uint32_t> seen = read_back(first_child(host), ui.width(), ui.height());
    if (seen.empty()) return false;
    long differ = 0;
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i] != (ui.pixels()[i] & 0xffffff)) ++differ;
    if (differ != 0)
        std::printf("     %ld of %zu pixels differ (first: %06x, drawn %06x)\n", differ, seen.size(), seen[0],
                    ui.pixels()[0] & 0xffffff);
    return differ == 0;
}

HWND host_window(int w, int h) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KorvaTestHost";
        RegisterClassW(&wc);
        registered = true;
    }
    RECT r{0, 0, w, h};
    AdjustWindowRect(&r, WS_POPUP, FALSE);
    HWND host = CreateWindowW(L"KorvaTestHost", L"host", WS_POPUP | WS_VISIBLE, 0, 0, r.right - r.left,
                              r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    pump(50);
    return host;
}

struct Instance {
    Instance() : object(korva::vst3::create_plugin()) {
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

void shows_and_clicks() {
    Instance inst;
    Handler handler;
    inst.controller->setComponentHandler(&handler);
    IPlugView* view = inst.controller->createView(ViewType::kEditor);
    check(view != nullptr, "createView(\"editor\") gives a view");
    if (view == nullptr) return;
    check(view->isPlatformTypeSupported(kPlatformTypeHWND) == kResultTrue, "HWND supported");
    check(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) == kResultFalse, "X11 refused");
    ViewRect size;
    view->getSize(&size);
    HWND host = host_window(size.getWidth(), size.getHeight());
    Frame frame(host);
    view->setFrame(&frame);
    check(view->attached(host, kPlatformTypeHWND) == kResultOk, "attached to a host window");
    pump(200);
    const auto& ui = static_cast<EditorView*>(view)->ui();
    check(shows(host, ui), "the window shows the editor's drawing");

    const editor::Rect next = ui.where(editor::Control::next, 0);
    const LPARAM at = MAKELPARAM(next.x + next.w / 2, next.y + next.h / 2);
    HWND child = first_child(host);
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(child, WM_LBUTTONUP, 0, at);
    pump(200);
    check(handler.calls == "bpe", "a click on next is one edit at the host: " + handler.calls);
    check(inst.controller->normalizedParamToPlain(BEAT_ID, inst.controller->getParamNormalized(BEAT_ID)) == 2.0,
          "Beat number is 2");
    PostMessageW(child, WM_KEYDOWN, VK_RIGHT, 0);
    pump(200);
    check(inst.controller->normalizedParamToPlain(BEAT_ID, inst.controller->getParamNormalized(BEAT_ID)) == 3.0,
          "the right arrow steps on");
    check(shows(host, ui), "the window shows the redrawn editor");

    ViewRect r(0, 0, editor::EditorUi::min_width + 60, editor::EditorUi::min_height + 30);
    view->onSize(&r);
    pump(100);
    RECT cr{};
    GetClientRect(first_child(host), &cr);
    check(cr.right == r.getWidth() && cr.bottom == r.getHeight(), "onSize resizes the window");
    IPlugViewContentScaleSupport* scaling = nullptr;
    view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scaling));
    check(scaling != nullptr && scaling->setContentScaleFactor(2.0f) == kResultTrue, "content scale 2 accepted");
    pump(100);
    GetClientRect(first_child(host), &cr);
    check(frame.resizes == 1 && cr.right == 2 * r.getWidth() && ui.width() == cr.right,
          "the scale resizes the view through the frame");
    check(shows(host, ui), "the scaled window shows the editor's drawing");
    if (scaling != nullptr) scaling->release();

    view->removed();
    check(first_child(host) == nullptr, "removed() destroys the window");
    view->release();
    DestroyWindow(host);
}

void opens_and_closes_many_times() {
    Instance a, b;
    HWND host = host_window(400, 300);
    bool ok = true;
    for (int round = 0; round < 20 && ok; ++round) {
        IPlugView* views[3] = {a.controller->createView(ViewType::kEditor), b.controller->createView(ViewType::kEditor),
                               b.controller->createView(ViewType::kEditor)};
        for (IPlugView* v : views) ok = ok && v != nullptr && v->attached(host, kPlatformTypeHWND) == kResultOk;
        pump(round == 0 ? 100 : 5);
        views[2]->removed();
        views[0]->removed();
        for (IPlugView* v : views) v->release();  // views[1] still attached
        ok = ok && first_child(host) == nullptr;
    }
    check(ok, "three views of two instances, opened and closed 20 times, leave no window behind");
    DestroyWindow(host);
}

// The module's editor, opened through its factory, against the offscreen
// drawing; the module unloaded afterwards.
bool module_shows_its_editor(const char* path) {
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) return false;
    using InitFn = bool (*)();
    using FactoryFn = IPluginFactory* (PLUGIN_API*)();
    auto init_dll = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(module, "InitDll")));
    auto exit_dll = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(module, "ExitDll")));
    auto get_factory = reinterpret_cast<FactoryFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetPluginFactory")));
    bool ok = init_dll && exit_dll && get_factory && init_dll();
    IPluginFactory* factory = ok ? get_factory() : nullptr;
    PClassInfo info;
    IEditController* controller = nullptr;
    ok = factory != nullptr && factory->getClassInfo(0, &info) == kResultOk &&
         factory->createInstance(info.cid, IEditController::iid, reinterpret_cast<void**>(&controller)) == kResultOk;
    if (ok) {
        controller->initialize(nullptr);
        IPlugView* view = controller->createView(ViewType::kEditor);
        ViewRect size;
        ok = view != nullptr && view->getSize(&size) == kResultOk;
        if (ok) {
            HWND host = host_window(size.getWidth(), size.getHeight());
            ok = view->attached(host, kPlatformTypeHWND) == kResultOk;
            pump(200);
            ok = ok && shows(host, *offscreen_default(size.getWidth(), size.getHeight()));
            view->removed();
            DestroyWindow(host);
        }
        if (view != nullptr) view->release();
        controller->terminate();
        controller->release();
    }
    if (factory != nullptr) factory->release();
    if (exit_dll) exit_dll();
    FreeLibrary(module);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // The editors' favourites go to a folder of this run's, not the user's.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring config = std::wstring(temp) + L"korva-editor-config-" + std::to_wstring(GetCurrentProcessId());
    _wputenv_s(L"APPDATA", config.c_str());
    shows_and_clicks();
    opens_and_closes_many_times();
    // The module's exit removes the window class; a later open registers it again.
    korva::plugin::editor::platform::release_editor_windows();
    opens_and_closes_many_times();
    if (argc > 1) {
        check(module_shows_its_editor(argv[1]), "the module's editor shows the offscreen drawing of its defaults");
        check(module_shows_its_editor(argv[1]), "... and again once the module was unloaded and loaded");
    }
    std::printf("%s\n", failures == 0 ? "all editor window checks passed" : "editor window checks FAILED");
    return failures == 0 ? 0 : 1;
}
