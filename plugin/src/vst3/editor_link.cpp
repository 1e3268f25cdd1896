#include "editor_link.hpp"

namespace korva::vst3 {

EditorLink::EditorLink(plugin::BeatParams& params, plugin::EditPath& edits) : params_(params), edits_(edits) {
    plugin::editor::EditorContext context;
    context.params = this;
    context.edits = this;
    ui_ = std::make_unique<plugin::editor::EditorUi>(context);
}

EditorLink::~EditorLink() { ui_.reset(); }

double EditorLink::normalized(plugin::ParamIndex index) const { return params_.at(index).normalized(); }

void EditorLink::begin_edit(plugin::ParamIndex index) { edits_.begin_edit(index); }

void EditorLink::perform_edit(plugin::ParamIndex index, double normalized) { edits_.perform_edit(index, normalized); }

void EditorLink::end_edit(plugin::ParamIndex index) { edits_.end_edit(index); }

}  // namespace korva::vst3
