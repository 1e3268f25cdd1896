// The drag handles' files through OLE drag and drop, under Wine: a window of
// our own with a drop target under the pointer, and the Windows module's
// DoDragDrop with no button held, which drops at once. The target must get
// the CF_HDROP list exactly; a target that refuses gets no drop. The module's
// drag cache writes a handle's files under %LOCALAPPDATA%\Korva-Lu\drag,
// whole and byte for byte as the renderer's writers make them for that loop,
// and the target is offered exactly those.
#include <ole2.h>
#include <shellapi.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drag_cache.hpp"
#include "drag_source_win32.hpp"
#include "float_wav.hpp"
#include "korva/bank.hpp"
#include "korva/generator.hpp"
#include "korva/mix.hpp"
#include "korva/styles.hpp"
#include "korva/subnormal.hpp"
#include "mix_values.hpp"
#include "smf_bytes.hpp"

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

namespace fs = std::filesystem;
using korva::plugin::editor::DragItem;
using korva::plugin::editor::DragOrder;
using korva::plugin::editor::DragState;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string wav_of(std::span<const float> values) {
    const auto header = korva::cli::float_wav_header(2, 8000, values.size() / 2);
    const auto data = korva::cli::float_wav_bytes(values);
    return std::string(header.begin(), header.end()) + std::string(data.begin(), data.end());
}

std::wstring wide(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

// Three handles (MIDI, the stems, the mix with Bass at -6 dB) of Cold 808 beat
// 2 at 8000 Hz, through the module's cache writer, each dropped on a target.
void cache_files_are_written_and_dropped() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const fs::path local = fs::path(temp) / ("korva-drag-test-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(local);
    _wputenv_s(L"LOCALAPPDATA", local.c_str());
    const fs::path folder = local / "Korva-Lu" / "drag" / "cold-2-8000Hz";
    check(korva::plugin::drag::drag_cache_folder() == local / "Korva-Lu" / "drag",
          "the cache is %LOCALAPPDATA%\\Korva-Lu\\drag");

    korva::RenderedLoop loop = korva::make(korva::builtin_bank(), 3, 2, std::nullopt, 8000.0f, korva::Finish::yes,
                                           korva::Notes::yes);
    korva::scale_to_mix_peak(loop.stems);
    const std::string title = std::string(korva::STYLES[3].display_name) + ", beat 2";
    const std::vector<uint8_t> midi = korva::cli::smf_bytes(korva::cli::midi_tracks(loop, 8000.0f, title));
    korva::Stems played = loop.stems;
    for (float& v : played[korva::BASS]) v = korva::flush_subnormal(v * 0.5f);
    std::vector<float> mix(played[korva::DRUMS].size());
    korva::cli::mix_values(played, 0, mix);

    struct Handle {
        DragItem item;
        float bass;
        std::vector<std::string> expected;  // the files' bytes, in order
    };
    std::vector<Handle> handles = {{DragItem::midi, 1.0f, {std::string(midi.begin(), midi.end())}},
                                   {DragItem::stems, 1.0f, {}},
                                   {DragItem::audio, 0.5f, {wav_of(mix)}}};
    for (size_t s = 0; s < korva::STEM_COUNT; ++s) handles[1].expected.push_back(wav_of(loop.stems[s]));

    korva::plugin::drag::DragCacheWriter writer;
    for (const Handle& h : handles) {
        DragOrder order;
        order.key = {3, 2, 0.0f, 8000.0f};
        order.tempo = 99.0f;
        order.key_text = "D minor";
        order.item = h.item;
        order.gains[korva::BASS] = h.bass;
        writer.prepare(order);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (writer.status().state == DragState::writing && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto status = writer.status();
        const std::string name = "handle " + std::to_string(static_cast<int>(h.item));
        check(status.state == DragState::ready, (name + ": the files are written " + status.message).c_str());
        bool same = status.paths.size() == h.expected.size();
        for (size_t i = 0; same && i < h.expected.size(); ++i)
            same = wide(status.paths[i]).rfind(folder.wstring() + L"\\", 0) == 0 &&
                   read_file(wide(status.paths[i])) == h.expected[i];
        check(same, "... in the loop's folder, byte for byte the writers' files of that loop");

        Target target(true);
        std::vector<std::wstring> offered;
        for (const std::string& p : status.paths) offered.push_back(wide(p));
        check(drag_onto(target, status.paths) && target.files == offered, "... and dropped by CF_HDROP as they are");
    }
    bool partial = false;
    for (const auto& entry : fs::directory_iterator(folder))
        partial = partial || entry.path().filename().wstring().find(L".partial") != std::wstring::npos;
    check(!partial, "no partial file is left");
    fs::remove_all(local);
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

    cache_files_are_written_and_dropped();

    OleUninitialize();
    std::printf("%s\n", failures == 0 ? "all drag checks passed" : "drag checks FAILED");
    return failures == 0 ? 0 : 1;
}
