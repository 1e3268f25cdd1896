#pragma once
// What an open editor reads and where its edits go, over one plug-in
// instance: the editor's context objects (parameters, edits, what plays, the
// favourites, a clock), kept alive with the editor itself for as long as its
// view lives.
#include <memory>

#include "edit_path.hpp"
#include "editor_context.hpp"
#include "editor_ui.hpp"
#include "favourites.hpp"
#include "params.hpp"
#include "playing_view.hpp"

namespace korva::plugin {

class EditorLink final : public plugin::editor::ParamSource,
                         public plugin::editor::EditSink,
                         public plugin::editor::Clock {
public:
    EditorLink(plugin::BeatParams& params, plugin::EditPath& edits, const plugin::PlayingView& playing);
    ~EditorLink() override;

    plugin::editor::EditorUi& ui() { return *ui_; }

    double normalized(plugin::ParamIndex index) const override;
    void begin_edit(plugin::ParamIndex index) override;
    void perform_edit(plugin::ParamIndex index, double normalized) override;
    void end_edit(plugin::ParamIndex index) override;
    uint64_t now_ms() override;

private:
    plugin::BeatParams& params_;
    plugin::EditPath& edits_;
    plugin::editor::PlayingViewSource playing_;
    plugin::editor::Favourites favourites_;
    // The drag handles' writer (none where the build has no drag cache).
    std::unique_ptr<plugin::editor::DragFiles> drag_files_;
    // Last: made from the members above, and gone before them.
    std::unique_ptr<plugin::editor::EditorUi> ui_;
};

}  // namespace korva::plugin
