#include "editor_link.hpp"

#include <chrono>

#ifdef KORVA_DRAG_FILES
#include "drag_cache.hpp"
#endif

namespace korva::plugin {

EditorLink::EditorLink(plugin::BeatParams& params, plugin::EditPath& edits, const plugin::PlayingView& playing)
    : params_(params),
      edits_(edits),
      playing_(playing),
      favourites_(plugin::editor::default_favourites_file()) {
    plugin::editor::EditorContext context;
    context.params = this;
    context.edits = this;
    context.playing = &playing_;
    context.favourites = &favourites_;
    context.clock = this;
#ifdef KORVA_DRAG_FILES
    drag_files_ = std::make_unique<plugin::drag::DragCacheWriter>();
    context.drag_files = drag_files_.get();
#endif
    // "New beat" draws differently in every window and every session.
    context.seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
                   reinterpret_cast<uintptr_t>(this);
    ui_ = std::make_unique<plugin::editor::EditorUi>(context);
}

EditorLink::~EditorLink() { ui_.reset(); }

double EditorLink::normalized(plugin::ParamIndex index) const { return params_.at(index).normalized(); }

void EditorLink::begin_edit(plugin::ParamIndex index) { edits_.begin_edit(index); }

void EditorLink::perform_edit(plugin::ParamIndex index, double normalized) { edits_.perform_edit(index, normalized); }

void EditorLink::end_edit(plugin::ParamIndex index) { edits_.end_edit(index); }

uint64_t EditorLink::now_ms() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace korva::plugin
