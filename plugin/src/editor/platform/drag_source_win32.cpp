#include "drag_source_win32.hpp"

#include <ole2.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>

namespace korva::plugin::editor::platform {

namespace {

std::wstring wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

// OLE and the shell are loaded when a drag first needs them: a program that
// links them starts them with itself, and the windows of a fresh Wine session
// then find no display driver.
template <typename Function>
Function ole_function(const wchar_t* library, const char* name) {
    HMODULE module = GetModuleHandleW(library);
    if (module == nullptr) module = LoadLibraryW(library);
    const FARPROC found = module != nullptr ? GetProcAddress(module, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

bool is_hdrop(const FORMATETC* f) {
    return f != nullptr && f->cfFormat == CF_HDROP && (f->tymed & TYMED_HGLOBAL) != 0 && f->dwAspect == DVASPECT_CONTENT;
}

// One COM interface of an object made with new: its own reference count,
// deleted at the last release.
template <typename Interface, const IID& interface_id>
class ComObject : public Interface {
public:
    virtual ~ComObject() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** obj) override {
        if (obj == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, interface_id)) {
            *obj = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *obj = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// The list as a DROPFILES block: wide paths, each ended by a zero, and one
// zero more.
class FileList final : public ComObject<IDataObject, IID_IDataObject> {
public:
    explicit FileList(const std::vector<std::string>& paths) {
        for (const std::string& p : paths) {
            names_ += wide(p);
            names_ += L'\0';
        }
        names_ += L'\0';
    }


    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (medium == nullptr) return E_POINTER;
        if (!is_hdrop(format)) return DV_E_FORMATETC;
        const size_t bytes = sizeof(DROPFILES) + names_.size() * sizeof(wchar_t);
        HGLOBAL block = GlobalAlloc(GHND, bytes);
        if (block == nullptr) return E_OUTOFMEMORY;
        auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names_.data(), names_.size() * sizeof(wchar_t));
        GlobalUnlock(block);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override { return is_hdrop(format) ? S_OK : DV_E_FORMATETC; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (out != nullptr) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (direction != DATADIR_GET) return E_NOTIMPL;
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        using Enum = HRESULT(WINAPI*)(UINT, const FORMATETC*, IEnumFORMATETC**);
        const auto make = ole_function<Enum>(L"shell32.dll", "SHCreateStdEnumFmtEtc");
        return make != nullptr ? make(1, &format, out) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    std::wstring names_;
};

// Drops on the release of the left button, cancels on Escape.
class Source final : public ComObject<IDropSource, IID_IDropSource> {
public:
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
        if (escape) return DRAGDROP_S_CANCEL;
        if ((keys & MK_LBUTTON) == 0) return DRAGDROP_S_DROP;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

}  // namespace

IDataObject* file_list_data_object(const std::vector<std::string>& paths) { return new FileList(paths); }

bool offer_files_by_ole(const std::vector<std::string>& paths) {
    if (paths.empty()) return false;
    using Initialize = HRESULT(WINAPI*)(LPVOID);
    using Uninitialize = void(WINAPI*)();
    using Drag = HRESULT(WINAPI*)(IDataObject*, IDropSource*, DWORD, DWORD*);
    const auto initialize = ole_function<Initialize>(L"ole32.dll", "OleInitialize");
    const auto uninitialize = ole_function<Uninitialize>(L"ole32.dll", "OleUninitialize");
    const auto drag = ole_function<Drag>(L"ole32.dll", "DoDragDrop");
    if (initialize == nullptr || uninitialize == nullptr || drag == nullptr) return false;
    // The host's thread has OLE as a rule; if not, it has it for the drag.
    const HRESULT ole = initialize(nullptr);
    IDataObject* data = file_list_data_object(paths);
    IDropSource* source = new Source;
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT result = drag(data, source, DROPEFFECT_COPY, &effect);
    source->Release();
    data->Release();
    if (SUCCEEDED(ole)) uninitialize();
    return result == DRAGDROP_S_DROP && effect != DROPEFFECT_NONE;
}

}  // namespace korva::plugin::editor::platform
