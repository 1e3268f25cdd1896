// The golden pictures, and that a partial redraw leaves the same pixels as a
// whole one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "demo_context.hpp"
#include "editor_ui.hpp"
#include "fake_context.hpp"
#include "golden_pictures.hpp"

namespace korva::plugin::editor::testing {
namespace {

TEST(EditorGoldenPictures, EveryStateDrawsItsPinnedPicture) {
    const char* print = std::getenv("KORVA_EDITOR_GOLDEN_PRINT");
    EXPECT_EQ(check_golden_pictures("editor_golden", print && std::strcmp(print, "1") == 0), 0)
        << "the pictures that differ are in editor_golden/ beside the test";
}

Picture snapshot(const EditorUi& ui) {
    Picture p{ui.width(), ui.height(), {}};
    p.pixels.assign(ui.pixels(), ui.pixels() + static_cast<size_t>(p.width) * static_cast<size_t>(p.height));
    return p;
}

// Each change redraws only part of the window; the result must be the
// picture drawn whole in the same state.
TEST(EditorGoldenPictures, PartialRedrawsEqualAWholeRedraw) {
    FakeHost host;
    host.set_style(2);
    host.set_beat(500);
    host.playing.facts = demo_facts(2, 500);
    host.playing.render = RenderStatus::ready;
    host.playing.sounding = true;
    host.playing.position = 0.2;
    Favourites favourites{std::filesystem::path()};
    EditorUi ui(host.context(&favourites));
    std::vector<Rect> dirty;
    ui.tick();
    ui.paint(dirty);

    const Rect whole = dirty.at(0);
    const auto step = [&](const char* what, auto change) {
        SCOPED_TRACE(what);
        change();
        ui.tick();
        ASSERT_TRUE(ui.paint(dirty));
        for (const Rect& r : dirty) EXPECT_LT(r.w * r.h, whole.w * whole.h) << "redrew everything";
        const uint64_t partial = digest(snapshot(ui));
        ui.resize(whole.w, whole.h, 1.0);  // the next paint draws everything
        ui.paint(dirty);
        EXPECT_EQ(partial, digest(snapshot(ui)));
    };
    step("playhead moves", [&] { host.playing.position = 0.2013; });
    step("playhead wraps", [&] { host.playing.position = 0.0; });
    step("host changes the beat", [&] { host.set_beat(501); });
    step("host changes a level", [&] { host.values[static_cast<size_t>(ParamIndex::music)] = 0.5; });
    step("render starts", [&] { host.playing.render = RenderStatus::rendering; });
    step("a new loop plays", [&] {
        host.playing.facts = demo_facts(2, 501);
        host.playing.render = RenderStatus::ready;
    });
    EXPECT_FALSE(ui.paint(dirty)) << "nothing changed, nothing to draw";
}

}  // namespace
}  // namespace korva::plugin::editor::testing
