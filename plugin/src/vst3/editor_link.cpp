#include "editor_link.hpp"

namespace korva::vst3 {

EditorLink::EditorLink(plugin::BeatParams& params, EditFn edit) : params_(params), edit_(std::move(edit)) {
    plugin::editor::EditorContext context;
    context.params = this;
    context.edits = this;
    ui_ = std::make_unique<plugin::editor::EditorUi>(context);
}

EditorLink::~EditorLink() { ui_.reset(); }

double EditorLink::normalized(plugin::ParamIndex index) const { return params_.at(index).normalized(); }

void EditorLink::begin_edit(plugin::ParamIndex index) { edit_(Step::begin, index, 0.0); }

void EditorLink::perform_edit(plugin::ParamIndex index, double normalized) { edit_(Step::perform, index, normalized); }

void EditorLink::end_edit(plugin::ParamIndex index) { edit_(Step::end, index, 0.0); }

}  // namespace korva::vst3
