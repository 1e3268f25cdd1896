#pragma once
// What an open editor reads and where its edits go, over one plug-in
// instance: the editor's context objects, kept alive with the editor itself
// for as long as its view lives.
#include <memory>

#include "edit_path.hpp"
#include "editor_ui.hpp"
#include "params.hpp"

namespace korva::vst3 {

class EditorLink final : public plugin::editor::ParamSource, public plugin::editor::EditSink {
public:
    EditorLink(plugin::BeatParams& params, plugin::EditPath& edits);
    ~EditorLink() override;

    plugin::editor::EditorUi& ui() { return *ui_; }

    double normalized(plugin::ParamIndex index) const override;
    void begin_edit(plugin::ParamIndex index) override;
    void perform_edit(plugin::ParamIndex index, double normalized) override;
    void end_edit(plugin::ParamIndex index) override;

private:
    plugin::BeatParams& params_;
    plugin::EditPath& edits_;
    // Last: made from the members above, and gone before them.
    std::unique_ptr<plugin::editor::EditorUi> ui_;
};

}  // namespace korva::vst3
