#include "editor_context.hpp"

namespace korva::plugin::editor {

namespace {

const char* failure_text(RenderFailure why) {
    switch (why) {
        case RenderFailure::no_loop: return "these settings gave no playable loop";
        case RenderFailure::error: return "the render ran out of memory";
        case RenderFailure::dropped: return "the render was stopped";
        case RenderFailure::none: break;
    }
    return "the render stopped for an unknown reason";
}

}  // namespace

void PlayingViewSource::poll(PlayingState& state) {
    const PlayingNow now = view_.now();
    // The facts are fetched again only when another loop plays.
    if (now.loop.ticket != ticket_ || !state.facts) {
        state.facts = now.loop.ticket ? view_.facts(now.loop.ticket) : nullptr;
        ticket_ = now.loop.ticket;
    }
    state.style = static_cast<uint32_t>(now.loop.key.style);
    state.beat = now.loop.key.beat;
    state.key = now.loop.key;
    state.position = now.frames ? static_cast<double>(now.position) / static_cast<double>(now.frames) : 0.0;
    state.sounding = now.sounding;
    state.render = now.status;
    state.render_ms = now.render_ms;
    if (now.status == RenderStatus::failed)
        state.failure = failure_text(now.failure);
    else
        state.failure.clear();
}

}  // namespace korva::plugin::editor
