// The drag handles: what a press asks the writer for, and when the window's
// drag and drop gets the files.
#include <gtest/gtest.h>

#include "demo_context.hpp"
#include "editor_ui.hpp"
#include "fake_context.hpp"
#include "param_text.hpp"

namespace korva::plugin::editor::testing {
namespace {

struct FakePlatform final : DragPlatform {
    std::vector<std::vector<std::string>> drags;
    bool drag_files(const std::vector<std::string>& paths) override {
        drags.push_back(paths);
        return true;
    }
};

class DragHandles : public ::testing::Test {
protected:
    DragHandles() {
        host.set_style(3);
        host.set_beat(2);
        host.playing.facts = demo_facts(3, 2);
        host.playing.style = 3;
        host.playing.beat = 2;
        host.playing.key = {3, 2, 0.0f, 44100.0f, 0};
        host.values[static_cast<size_t>(ParamIndex::bass)] = gain_to_normalized(0.5f);
        ui.tick();
        ui.set_drag_platform(&platform);
    }
    Rect handle(DragItem item) const { return ui.where(Control::drag_handle, static_cast<int>(item)); }
    void press(DragItem item) {
        const Rect r = handle(item);
        ASSERT_GT(r.w, 0);
        ui.mouse_down(r.x + r.w / 2, r.y + r.h / 2, 0, 1);
    }
    void move_off(DragItem item) {
        const Rect r = handle(item);
        ui.mouse_move(r.x + r.w / 2 + 20, r.y + r.h / 2 + 9, 0);
    }
    void written(const std::vector<std::string>& paths) {
        host.drag.state = DragState::ready;
        host.drag.paths = paths;
        ui.tick();
    }

    FakeHost host;
    Favourites favourites{std::filesystem::path()};
    EditorUi ui{host.context(&favourites)};
    FakePlatform platform;
};

// Every handle asks for its own files of the loop as it plays, at the levels
// the faders show.
TEST_F(DragHandles, PressAsksForTheLoopAsPlayed) {
    for (size_t i = 0; i < DRAG_ITEM_COUNT; ++i) {
        press(static_cast<DragItem>(i));
        ui.mouse_up(0, 0, 0);
    }
    ASSERT_EQ(host.prepared.size(), DRAG_ITEM_COUNT);
    for (size_t i = 0; i < DRAG_ITEM_COUNT; ++i) {
        const DragOrder& o = host.prepared[i];
        EXPECT_EQ(o.item, static_cast<DragItem>(i));
        EXPECT_EQ(o.key, (LoopKey{3, 2, 0.0f, 44100.0f, 0}));
        EXPECT_EQ(o.tempo, host.playing.facts->tempo);
        EXPECT_EQ(o.key_text, host.playing.facts->key_text);
        // 0 dB is exactly 0 dB in the files, whatever the scale's rounding.
        EXPECT_EQ(file_gain(o.gains[0]), 1.0f);
        EXPECT_FLOAT_EQ(o.gains[1], 0.5f);
        EXPECT_EQ(file_gain(o.gains[2]), 1.0f);
        EXPECT_EQ(file_gain(o.gains[3]), 1.0f);
    }
    EXPECT_TRUE(platform.drags.empty());
}

// The drag starts once the files are whole and the pointer has moved, and
// only while the button is held; a failure says why and starts nothing.
TEST_F(DragHandles, DragStartsWhenWrittenAndMoved) {
    const std::vector<std::string> paths = {"/cache/a.wav"};
    struct Step {
        bool move, release_first, fail;
        size_t drags;
    };
    const Step steps[] = {
        {true, false, false, 1},   // moved, then written: dragged
        {false, false, false, 0},  // written but not moved: waits
        {true, true, false, 0},    // let go before the files were written
        {true, false, true, 0},    // the writer failed
    };
    for (const Step& s : steps) {
        platform.drags.clear();
        host.drag = {};
        press(DragItem::drums);
        if (s.move) move_off(DragItem::drums);
        ui.tick();
        EXPECT_TRUE(platform.drags.empty());
        if (s.release_first) ui.mouse_up(0, 0, 0);
        if (s.fail) {
            host.drag.state = DragState::failed;
            host.drag.message = "Not enough disk space for the drag files: 40 MB needed";
            ui.tick();
        } else {
            written(paths);
        }
        EXPECT_EQ(platform.drags.size(), s.drags);
        if (s.drags) {
            EXPECT_EQ(platform.drags[0], paths);
        }
        ui.mouse_up(0, 0, 0);
    }
}

// No loop yet: the handles ask for nothing.
TEST_F(DragHandles, NothingWithoutALoop) {
    host.playing.facts = nullptr;
    ui.tick();
    press(DragItem::midi);
    EXPECT_TRUE(host.prepared.empty());
}

}  // namespace
}  // namespace korva::plugin::editor::testing
