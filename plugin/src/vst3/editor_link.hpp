#pragma once
// What an open editor reads and where its edits go, over one plug-in
// instance: the editor's context objects, kept alive with the editor itself
// for as long as its view lives.
#include <functional>
#include <memory>

#include "editor_ui.hpp"
#include "params.hpp"

namespace korva::vst3 {

class EditorLink final : public plugin::editor::ParamSource, public plugin::editor::EditSink {
public:
    enum class Step { begin, perform, end };
    // One step of a gesture on the host's side: begin, perform(normalized), end.
    using EditFn = std::function<void(Step, plugin::ParamIndex, double)>;

    EditorLink(plugin::BeatParams& params, EditFn edit);
    ~EditorLink() override;

    plugin::editor::EditorUi& ui() { return *ui_; }

    double normalized(plugin::ParamIndex index) const override;
    void begin_edit(plugin::ParamIndex index) override;
    void perform_edit(plugin::ParamIndex index, double normalized) override;
    void end_edit(plugin::ParamIndex index) override;

private:
    plugin::BeatParams& params_;
    EditFn edit_;
    // Last: made from the members above, and gone before them.
    std::unique_ptr<plugin::editor::EditorUi> ui_;
};

}  // namespace korva::vst3
