// The drag handles' files through OLE drag and drop, under Wine: a window of
// our own with a drop target under the pointer, and the Windows module's
// DoDragDrop with no button held, which drops at once. The target must get
// the CF_HDROP list exactly; a target that refuses gets no drop.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "drag_source_win32.hpp"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

class Target final : public IDropTarget {
public:
    explicit Target(bool accept) : accept_(accept) {}
    bool entered = false, dropped = false;
    std::vector<std::wstring> files;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** obj) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
            *obj = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *obj = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        entered = true;
        *effect = accept_ && data->QueryGetData(&format) == S_OK ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect = accept_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        dropped = true;
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        if (data->GetData(&format, &medium) == S_OK) {
            HDROP drop = static_cast<HDROP>(GlobalLock(medium.hGlobal));
            const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                std::wstring name(DragQueryFileW(drop, i, nullptr, 0), L'\0');
                DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size() + 1));
                files.push_back(name);
            }
            GlobalUnlock(medium.hGlobal);
            ReleaseStgMedium(&medium);
        }
        *effect = accept_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }

private:
    bool accept_;
};

// One drag onto a fresh window under the pointer; true when the module says
// the files were taken.
bool drag_onto(Target& target, const std::vector<std::string>& paths) {
    // A class of its own: a static control is transparent to the hit test that finds the target.
    static const ATOM window_class = [] {
        WNDCLASSW c{};
        c.lpfnWndProc = DefWindowProcW;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = L"KorvaDropTarget";
        return RegisterClassW(&c);
    }();
    HWND window = CreateWindowExW(WS_EX_TOPMOST, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(window_class)),
                                  L"drop here", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    RegisterDragDrop(window, &target);
    UpdateWindow(window);
    SetCursorPos(300, 250);
    for (MSG msg; PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);) DispatchMessageW(&msg);
    const bool taken = korva::plugin::editor::platform::offer_files_by_ole(paths);
    RevokeDragDrop(window);
    DestroyWindow(window);
    return taken;
}

}  // namespace

int main() {
    OleInitialize(nullptr);
    const std::vector<std::string> paths = {
        "C:\\users\\me\\AppData\\Local\\Korva-Lu\\drag\\cold-2-48000Hz\\Cold 808 2 - 99 bpm D minor - Drums.wav",
        "C:\\drag\\Soul School 2 \xc2\xb7 test - MIDI.mid"};
    const std::vector<std::wstring> expected = {
        L"C:\\users\\me\\AppData\\Local\\Korva-Lu\\drag\\cold-2-48000Hz\\Cold 808 2 - 99 bpm D minor - Drums.wav",
        L"C:\\drag\\Soul School 2 \u00b7 test - MIDI.mid"};

    Target accepting(true);
    check(drag_onto(accepting, paths), "a target that takes the files gets the drop");
    check(accepting.entered && accepting.dropped, "... after its DragEnter");
    check(accepting.files == expected, "... and the CF_HDROP list is the files, in order, in full");

    Target refusing(false);
    check(!drag_onto(refusing, paths), "a target that refuses takes nothing");
    check(!refusing.dropped, "... and gets no drop");

    OleUninitialize();
    std::printf("%s\n", failures == 0 ? "all drag checks passed" : "drag checks FAILED");
    return failures == 0 ? 0 : 1;
}
