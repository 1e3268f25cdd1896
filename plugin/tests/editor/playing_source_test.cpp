// What the editor takes from an instance's playing view.
#include <gtest/gtest.h>

#include "editor_context.hpp"

namespace korva::plugin::editor {
namespace {

TEST(PlayingViewSource, FollowsTheLoopPlayingAndTheNewestRender) {
    PlayingView view;
    PlayingViewSource source(view);
    PlayingState state;
    source.poll(state);
    EXPECT_EQ(state.facts, nullptr);
    EXPECT_EQ(state.render, RenderStatus::idle);

    auto facts = std::make_shared<LoopFacts>();
    facts->key_text = "B minor";
    view.publish({{}, 0, 0, 1, false});  // the audio thread asks for loop 1
    view.render_started(1);
    source.poll(state);
    EXPECT_EQ(state.render, RenderStatus::rendering);
    view.file_facts(1, facts);
    view.render_made(1, 140);
    view.publish({{1, {3, 17, 0.0f, 48000.0f}}, 1000, 250, 1, true});
    source.poll(state);
    EXPECT_EQ(state.facts, facts);
    EXPECT_EQ(state.style, 3u);
    EXPECT_EQ(state.beat, 17u);
    EXPECT_DOUBLE_EQ(state.position, 0.25);
    EXPECT_TRUE(state.sounding);
    EXPECT_EQ(state.render, RenderStatus::ready);
    EXPECT_EQ(state.render_ms, 140u);

    // A newer request fails while the loop before it plays on.
    view.render_started(2);
    view.render_failed(2, RenderFailure::error);
    view.publish({{1, {3, 17, 0.0f, 48000.0f}}, 1000, 500, 2, false});
    source.poll(state);
    EXPECT_EQ(state.render, RenderStatus::failed);
    EXPECT_FALSE(state.failure.empty());
    EXPECT_EQ(state.facts, facts) << "the loop that plays keeps its facts";
    EXPECT_FALSE(state.sounding);
}

}  // namespace
}  // namespace korva::plugin::editor
