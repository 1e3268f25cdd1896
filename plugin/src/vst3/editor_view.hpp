#pragma once
// The editor as a VST3 view: its size, its content scale, its frame, and the
// platform window that shows it while the view is attached.
#include <atomic>
#include <functional>
#include <memory>

#include "editor_link.hpp"
#include "editor_window.hpp"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

namespace korva::vst3 {

namespace editor = plugin::editor;

class EditorView final : public Steinberg::IPlugView, public Steinberg::IPlugViewContentScaleSupport {
public:
    // `owner` (the controller) is kept alive as long as the view.
    EditorView(Steinberg::FUnknown* owner, std::unique_ptr<plugin::EditorLink> link);
    ~EditorView();
    EditorView(const EditorView&) = delete;
    EditorView& operator=(const EditorView&) = delete;

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IPlugView
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 key_code,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 key_code,
                                          Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* new_size) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // IPlugViewContentScaleSupport
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    // The editor this view shows (tests compare its pixels with the screen).
    const editor::EditorUi& ui() const { return link_->ui(); }
    bool is_attached() const { return window_ != nullptr; }

private:
    // Logical size and scale to the view's pixels, and back.
    int to_pixels(int logical) const;
    int to_logical(int pixels) const;
    void resize_ui();

    std::atomic<uint32_t> refs_{1};
    Steinberg::FUnknown* owner_;
    Steinberg::IPlugFrame* frame_ = nullptr;
    double scale_ = 1.0;
    int logical_w_, logical_h_;
    std::unique_ptr<plugin::EditorLink> link_;
    editor::platform::EditorInput input_;
    // Declared last: closed before the editor it shows.
    std::unique_ptr<editor::platform::EditorWindow> window_;
};

// A new view with one reference, or null when the editor cannot be made.
Steinberg::IPlugView* create_editor_view(Steinberg::FUnknown* owner, const std::function<std::unique_ptr<plugin::EditorLink>()>& make_link);

}  // namespace korva::vst3
