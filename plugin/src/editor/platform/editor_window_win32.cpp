// The editor's window on Windows: a child of the host's window, of a window
// class the module registers once (on the first open) and removes at its
// exit. A timer on the window moves the editor on; its pixels reach the
// screen with SetDIBitsToDevice.
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "drag_source_win32.hpp"
#include "editor_window.hpp"

namespace korva::plugin::editor::platform {

namespace {

using editor::Key;

constexpr UINT_PTR timer_id = 1;

// The module's own handle: the window class is registered for it.
HINSTANCE module_instance() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&module_instance), &module);
    return module;
}

std::mutex class_mutex;
ATOM window_class = 0;
// The class name carries the module's address, so that two copies of the
// module (two versions installed) never share a class.
std::wstring class_name() { return L"KorvaLuEditor" + std::to_wstring(reinterpret_cast<uintptr_t>(module_instance())); }

unsigned mods_now() {
    unsigned m = editor::none;
    if (GetKeyState(VK_SHIFT) < 0) m |= editor::shift;
    if (GetKeyState(VK_CONTROL) < 0) m |= editor::ctrl;
    if (GetKeyState(VK_MENU) < 0) m |= editor::alt;
    return m;
}

bool key_of(WPARAM vk, Key& k) {
    switch (vk) {
        case VK_LEFT: k = Key::left; return true;
        case VK_RIGHT: k = Key::right; return true;
        case VK_UP: k = Key::up; return true;
        case VK_DOWN: k = Key::down; return true;
        case VK_RETURN: k = Key::enter; return true;
        case VK_ESCAPE: k = Key::escape; return true;
        case VK_BACK: k = Key::backspace; return true;
        case VK_DELETE: k = Key::del; return true;
        case VK_TAB: k = Key::tab; return true;
        case VK_HOME: k = Key::home; return true;
        case VK_END: k = Key::end; return true;
        default: return false;
    }
}

class Win32Window final : public EditorWindow, public editor::DragPlatform {
public:
    Win32Window(HWND parent, EditorInput& input, int width, int height) : input_(input) {
        hwnd_ = CreateWindowExW(0, class_name().c_str(), L"Korva-Lu", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                width, height, parent, nullptr, module_instance(), this);
        if (hwnd_ == nullptr) return;
        SetTimer(hwnd_, timer_id, editor_timer_ms, nullptr);
        input_.ui().set_drag_platform(this);
        input_.ui().tick();
        input_.ui().paint(dirty_);
        InvalidateRect(hwnd_, nullptr, FALSE);
    }

    ~Win32Window() override {
        if (hwnd_ == nullptr) return;
        input_.ui().set_drag_platform(nullptr);
        KillTimer(hwnd_, timer_id);
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }

    bool ok() const { return hwnd_ != nullptr; }

    // The drag handles' files, offered by OLE drag and drop (DoDragDrop runs
    // its own loop until the drop); the button is up afterwards.
    bool drag_files(const std::vector<std::string>& paths) override {
        const bool taken = offer_files_by_ole(paths);
        InvalidateRect(hwnd_, nullptr, FALSE);
        return taken;
    }

    void set_size(int width, int height) override {
        SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
        input_.ui().paint(dirty_);
        InvalidateRect(hwnd_, nullptr, FALSE);
    }

    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_NCCREATE) {
            const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self != nullptr) {
            LRESULT result = 0;
            if (self->handle(msg, wp, lp, result)) return result;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

private:
    bool handle(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
        const int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
        switch (msg) {
            case WM_TIMER:
                if (wp != timer_id) return false;
                on_timer();
                return true;
            case WM_PAINT: {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(hwnd_, &ps);
                show(dc, {ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                          ps.rcPaint.bottom - ps.rcPaint.top});
                EndPaint(hwnd_, &ps);
                return true;
            }
            case WM_PRINTCLIENT: {
                const editor::EditorUi& ui = input_.ui();
                show(reinterpret_cast<HDC>(wp), {0, 0, ui.width(), ui.height()});
                return true;
            }
            case WM_ERASEBKGND:
                result = 1;
                return true;
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
            case WM_MBUTTONDOWN: {
                SetFocus(hwnd_);
                const int button = msg == WM_LBUTTONDOWN ? 1 : msg == WM_MBUTTONDOWN ? 2 : 3;
                const int clicks = clicks_.press(button, x, y, static_cast<uint32_t>(GetMessageTime()));
                if (msg == WM_LBUTTONDOWN) {
                    SetCapture(hwnd_);
                    input_.mouse_down(x, y, mods_now(), clicks);
                }
                return true;
            }
            case WM_LBUTTONUP:
                if (GetCapture() == hwnd_) ReleaseCapture();
                input_.mouse_up(x, y, mods_now());
                return true;
            case WM_MOUSEMOVE:
                if (!tracking_) {
                    TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, hwnd_, 0};
                    tracking_ = TrackMouseEvent(&t) != FALSE;
                }
                input_.mouse_move(x, y, mods_now());
                return true;
            case WM_MOUSELEAVE:
                tracking_ = false;
                if (GetCapture() != hwnd_) input_.mouse_leave();
                return true;
            case WM_MOUSEWHEEL: {
                POINT p{x, y};  // screen coordinates for the wheel
                ScreenToClient(hwnd_, &p);
                input_.wheel(p.x, p.y, GET_WHEEL_DELTA_WPARAM(wp) / static_cast<double>(WHEEL_DELTA), mods_now());
                return true;
            }
            case WM_GETDLGCODE:
                // Arrows, Tab and Enter come to the editor, not to the host's dialog.
                result = DLGC_WANTALLKEYS | DLGC_WANTCHARS;
                return true;
            case WM_KEYDOWN: {
                Key k{};
                if (!key_of(wp, k)) return false;
                input_.key(k, 0, mods_now());
                return true;
            }
            case WM_CHAR: {
                const auto ch = static_cast<char32_t>(wp);
                // Control characters came as keys already.
                if (ch < 0x20 || ch == 0x7f || (ch >= 0xd800 && ch <= 0xdfff)) return true;
                input_.key(Key::character, ch, mods_now());
                return true;
            }
            case WM_SETFOCUS:
            case WM_KILLFOCUS:
                return true;
            default:
                return false;
        }
    }

    void on_timer() {
        editor::EditorUi& ui = input_.ui();
        ui.tick();
        if (!ui.paint(dirty_)) return;
        HDC dc = GetDC(hwnd_);
        for (const editor::Rect& r : dirty_) show(dc, r);
        ReleaseDC(hwnd_, dc);
    }

    // Copies one rectangle of the editor's pixels to the window: the rows of
    // the rectangle as a top-down DIB as wide as the editor.
    void show(HDC dc, editor::Rect r) {
        const editor::EditorUi& ui = input_.ui();
        const int w = ui.width(), h = ui.height();
        const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
        const int x1 = std::min(r.x + r.w, w), y1 = std::min(r.y + r.h, h);
        if (x1 <= x0 || y1 <= y0) return;
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
        bmi.bmiHeader.biWidth = w;
        bmi.bmiHeader.biHeight = -(y1 - y0);
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        const uint32_t* rows = ui.pixels() + static_cast<size_t>(y0) * w;
        SetDIBitsToDevice(dc, x0, y0, static_cast<DWORD>(x1 - x0), static_cast<DWORD>(y1 - y0), x0, 0, 0,
                          static_cast<UINT>(y1 - y0), rows, &bmi, DIB_RGB_COLORS);
    }

    EditorInput& input_;
    HWND hwnd_ = nullptr;
    ClickCounter clicks_;
    bool tracking_ = false;
    std::vector<editor::Rect> dirty_;
};

bool register_class() {
    std::lock_guard<std::mutex> lock(class_mutex);
    if (window_class != 0) return true;
    const std::wstring name = class_name();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32Window::proc;
    wc.hInstance = module_instance();
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = name.c_str();
    window_class = RegisterClassExW(&wc);
    return window_class != 0;
}

}  // namespace

std::unique_ptr<EditorWindow> open_editor_window(void* parent, std::unique_ptr<HostLoop>, EditorInput& input,
                                                 int width, int height) {
    if (!register_class()) return nullptr;
    auto window = std::make_unique<Win32Window>(static_cast<HWND>(parent), input, width, height);
    if (!window->ok()) return nullptr;
    return window;
}

void release_editor_windows() {
    std::lock_guard<std::mutex> lock(class_mutex);
    if (window_class == 0) return;
    UnregisterClassW(class_name().c_str(), module_instance());
    window_class = 0;
}

}  // namespace korva::plugin::editor::platform
