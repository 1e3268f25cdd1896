// Synthetic mouse and key events into the editor: which parameter edits
// they make, in which order.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <tuple>

#include "editor_ui.hpp"
#include "fake_context.hpp"
#include "param_text.hpp"

namespace korva::plugin::editor::testing {
namespace {

double beat_norm(uint32_t beat) { return (beat - 1) / 9998.0; }
double style_norm(uint32_t style) { return style / static_cast<double>(STYLE_COUNT - 1); }

class EditorInteraction : public ::testing::Test {
public:
    EditorInteraction() {
        host.set_beat(500);
        host.set_style(2);
    }
    EditorUi& ui() {
        if (!ui_) {
            ui_ = std::make_unique<EditorUi>(host.context(&favourites, 99));
            ui_->tick();
        }
        return *ui_;
    }
    void click(Control c, int index = 0, int clicks = 1) {
        const Rect r = ui().where(c, index);
        ASSERT_GT(r.w, 0) << "control not on screen";
        ui().mouse_down(r.x + r.w / 2, r.y + r.h / 2, 0, clicks);
        ui().mouse_up(r.x + r.w / 2, r.y + r.h / 2, 0);
    }
    void type(std::string_view text) {
        for (char c : text) ui().key(Key::character, static_cast<unsigned char>(c), 0);
    }
    std::vector<Edit> take_edits() { return std::exchange(host.edits, {}); }
    static std::vector<Edit> change(ParamIndex p, double v) {
        return {{Edit::begin, p, 0.0}, {Edit::perform, p, v}, {Edit::end, p, 0.0}};
    }

    FakeHost host;
    Favourites favourites{std::filesystem::path()};
    std::unique_ptr<EditorUi> ui_;
};

TEST_F(EditorInteraction, EachControlMakesItsEditsInOrder) {
    favourites.toggle({4, 77});
    host.values[static_cast<size_t>(ParamIndex::bass)] = 0.3;
    const double zero_db = gain_to_normalized(1.0f);
    struct Case {
        const char* what;
        Control control;
        int index, clicks;
        std::vector<Edit> expected;
    };
    const std::vector<Case> cases = {
        {"next", Control::next, 0, 1, change(ParamIndex::beat, beat_norm(501))},
        {"previous", Control::prev, 0, 1, change(ParamIndex::beat, beat_norm(500))},
        {"a style", Control::style, 5, 1, change(ParamIndex::style, style_norm(5))},
        {"the key, from Auto to C minor", Control::key_next, 0, 1, change(ParamIndex::key, 1 / 12.0)},
        {"the key back to Auto", Control::key_prev, 0, 1, change(ParamIndex::key, 0.0)},
        {"no key before Auto", Control::key_prev, 0, 1, {}},
        {"a favourite recalls style and beat", Control::favourite, 0, 1,
         [] {
             auto e = change(ParamIndex::style, style_norm(4));
             const auto b = change(ParamIndex::beat, beat_norm(77));
             e.insert(e.end(), b.begin(), b.end());
             return e;
         }()},
        {"a double click resets a level to 0 dB", Control::fader, 1, 2, change(ParamIndex::bass, zero_db)},
        {"back goes to the beat before", Control::back, 0, 1,
         [] {
             auto e = change(ParamIndex::style, style_norm(5));
             const auto b = change(ParamIndex::beat, beat_norm(500));
             e.insert(e.end(), b.begin(), b.end());
             return e;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        click(c.control, c.index, c.clicks);
        const std::vector<Edit> got = take_edits();
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, c.expected[i].kind) << to_string(got[i]);
            EXPECT_EQ(got[i].param, c.expected[i].param) << to_string(got[i]);
            EXPECT_NEAR(got[i].value, c.expected[i].value, 1e-12) << to_string(got[i]);
        }
    }
}

TEST_F(EditorInteraction, NewBeatNeverRepeatsAndBackAndForwardRetraceIt) {
    std::vector<uint32_t> visited = {host.beat()};
    for (int i = 0; i < 150; ++i) {
        click(Control::new_beat);
        const std::vector<Edit> e = take_edits();
        ASSERT_EQ(e.size(), 3u);
        EXPECT_EQ(e[0].kind, Edit::begin);
        EXPECT_EQ(e[2].kind, Edit::end);
        EXPECT_NE(host.beat(), visited.back()) << "New beat gave the same beat";
        EXPECT_EQ(host.style(), 2u) << "New beat keeps the style";
        visited.push_back(host.beat());
        ui().tick();  // the host reports the beat back
    }
    for (size_t i = visited.size() - 1; i-- > 0;) {
        click(Control::back);
        ui().tick();
        ASSERT_EQ(host.beat(), visited[i]) << "back, " << visited.size() - 1 - i << " steps";
    }
    take_edits();
    click(Control::back);
    EXPECT_TRUE(take_edits().empty()) << "back at the oldest beat does nothing";
    for (size_t i = 1; i < visited.size(); ++i) {
        click(Control::forward);
        ui().tick();
        ASSERT_EQ(host.beat(), visited[i]) << "forward";
    }
    // A new beat after going back drops what lay ahead.
    click(Control::back);
    click(Control::new_beat);
    take_edits();
    click(Control::forward);
    EXPECT_TRUE(take_edits().empty());
}

TEST_F(EditorInteraction, HistoryRetracesStyleChangesAndHostChanges) {
    click(Control::style, 6);
    host.set_beat(4242);  // from the host's own controls
    ui().tick();
    click(Control::back);
    EXPECT_EQ(host.style(), 6u);
    EXPECT_EQ(host.beat(), 500u);
    click(Control::back);
    EXPECT_EQ(host.style(), 2u);
    EXPECT_EQ(host.beat(), 500u);
    click(Control::forward);
    click(Control::forward);
    EXPECT_EQ(host.style(), 6u);
    EXPECT_EQ(host.beat(), 4242u);
}

// The host's undo puts back the value the editor saw before its own edit.
TEST_F(EditorInteraction, HostChangesShowEvenBackToAnEarlierValue) {
    click(Control::next);
    ASSERT_EQ(host.beat(), 501u);
    host.set_beat(500);
    ui().tick();
    take_edits();
    click(Control::next);
    EXPECT_EQ(take_edits(), change(ParamIndex::beat, beat_norm(501)));
}

TEST_F(EditorInteraction, WheelArrowsAndDragStopAtTheEnds) {
    struct Case {
        const char* what;
        uint32_t start;
        std::function<void(EditorInteraction&)> act;
        uint32_t end;
    };
    const auto wheel = [](double steps, int times, unsigned mods = 0) {
        return [=](EditorInteraction& t) {
            const Rect r = t.ui().where(Control::beat_field);
            for (int i = 0; i < times; ++i) t.ui().wheel(r.x + r.w / 2, r.y + r.h / 2, steps, mods);
        };
    };
    const auto keys = [](Key k, int times, unsigned mods = 0) {
        return [=](EditorInteraction& t) {
            for (int i = 0; i < times; ++i) t.ui().key(k, 0, mods);
        };
    };
    const auto drag = [](int dy) {
        return [=](EditorInteraction& t) {
            const Rect r = t.ui().where(Control::beat_field);
            const int x = r.x + r.w / 2, y = r.y + r.h / 2;
            t.ui().mouse_down(x, y, 0, 1);
            for (int i = 1; i <= 20; ++i) t.ui().mouse_move(x, y + dy * i / 20, 0);
            t.ui().mouse_up(x, y + dy, 0);
        };
    };
    const std::vector<Case> cases = {
        {"wheel up", 500, wheel(1, 3), 503},
        {"wheel down to 1", 3, wheel(-1, 5), 1},
        {"wheel up to 9999", 9997, wheel(1, 5), 9999},
        {"half notches add up", 500, wheel(0.5, 4), 502},
        {"shift wheel steps ten", 9990, wheel(1, 2, shift), 9999},
        {"right arrow to 9999", 9998, keys(Key::right, 4), 9999},
        {"left arrow to 1", 2, keys(Key::left, 4), 1},
        {"up and down arrows", 10, keys(Key::down, 3), 7},
        {"drag up steps up", 500, drag(-60), 510},
        {"drag down to 1", 4, drag(400), 1},
        {"drag up to 9999", 9995, drag(-400), 9999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.set_beat(c.start);
        ui().tick();
        take_edits();
        c.act(*this);
        EXPECT_EQ(host.beat(), c.end);
        // Edits come whole: begin, performs, end; none that changes nothing.
        const std::vector<Edit> e = take_edits();
        int open = 0;
        double last = beat_norm(c.start);
        for (const Edit& x : e) {
            EXPECT_EQ(x.param, ParamIndex::beat);
            if (x.kind == Edit::begin) {
                EXPECT_EQ(open++, 0);
            }
            if (x.kind == Edit::end) {
                EXPECT_EQ(--open, 0);
            }
            if (x.kind == Edit::perform) {
                EXPECT_EQ(open, 1);
                EXPECT_NE(x.value, last);
                last = x.value;
            }
        }
        EXPECT_EQ(open, 0);
    }
}

TEST_F(EditorInteraction, TypedBeatNumbersApplyAndBadTextChangesNothing) {
    struct Case {
        const char* text;
        std::optional<uint32_t> beat;  // none: refused
    };
    const std::vector<Case> cases = {
        {"42", 42},
        {"9999", 9999},
        {" 7 ", 7},
        {"+8", 8},
        {"0042", 42},
        {"0", std::nullopt},
        {"10000", std::nullopt},
        {"12a", std::nullopt},
        {" ", std::nullopt},
        {"-3", std::nullopt},
        {"4.5", std::nullopt},
        {"\xc3\xa9", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        host.set_beat(500);
        ui().tick();
        click(Control::beat_field);
        ASSERT_TRUE(ui().typing());
        type(c.text);
        ui().key(Key::enter, 0, 0);
        if (c.beat) {
            EXPECT_FALSE(ui().typing());
            EXPECT_EQ(take_edits(), change(ParamIndex::beat, beat_norm(*c.beat)));
            continue;
        }
        EXPECT_TRUE(ui().typing()) << "refused text stays for mending";
        ui().key(Key::left, 0, 0);  // arrows edit the text field's beat no more
        ui().key(Key::escape, 0, 0);
        EXPECT_FALSE(ui().typing());
        EXPECT_TRUE(take_edits().empty());
        EXPECT_EQ(host.beat(), 500u);
    }
    // The field opens with the beat in it: Enter alone keeps it.
    click(Control::beat_field);
    EXPECT_EQ(ui().typed_text(), "500");
    ui().key(Key::enter, 0, 0);
    EXPECT_FALSE(ui().typing());
    EXPECT_TRUE(take_edits().empty());

    // Escape drops even good text; a click elsewhere does too.
    for (bool by_click : {false, true}) {
        click(Control::beat_field, 0, 2);
        type("77");
        if (by_click) {
            const Rect r = ui().where(Control::beat_field);
            ui().mouse_down(r.x - 200, r.y + r.h + 300, 0, 1);
            ui().mouse_up(r.x - 200, r.y + r.h + 300, 0);
        } else {
            ui().key(Key::escape, 0, 0);
        }
        EXPECT_FALSE(ui().typing());
        EXPECT_TRUE(take_edits().empty());
    }
    // A digit key starts typing; backspace mends.
    ui().key(Key::character, '6', 0);
    type("x");
    ui().key(Key::backspace, 0, 0);
    type("5");
    ui().key(Key::enter, 0, 0);
    EXPECT_EQ(host.beat(), 65u);
}

TEST_F(EditorInteraction, FaderDragsAreOneEditAndShiftIsFine) {
    const Rect t = ui().where(Control::fader, 2);
    const int y = t.y + t.h / 2;
    // A press on the track jumps there; the drag goes on from it.
    ui().mouse_down(t.x + t.w / 4, y, 0, 1);
    for (int x = t.x + t.w / 4; x <= t.x + t.w / 2; x += 5) ui().mouse_move(x, y, 0);
    ui().mouse_up(t.x + t.w / 2, y, 0);
    std::vector<Edit> e = take_edits();
    ASSERT_GE(e.size(), 3u);
    EXPECT_EQ(e.front(), (Edit{Edit::begin, ParamIndex::music, 0.0}));
    EXPECT_EQ(e.back(), (Edit{Edit::end, ParamIndex::music, 0.0}));
    for (size_t i = 1; i + 1 < e.size(); ++i) EXPECT_EQ(e[i].kind, Edit::perform);
    const double coarse = host.values[static_cast<size_t>(ParamIndex::music)];
    EXPECT_NEAR(coarse, 0.5, 0.05);

    // The same move with shift held goes a tenth as far.
    const double before = coarse;
    const Rect k = ui().where(Control::fader, 2);
    const int kx = k.x + static_cast<int>(before * (k.w - 14) + 7.5);
    ui().mouse_down(kx, y, shift, 1);
    ui().mouse_move(kx + k.w / 2, y, shift);
    ui().mouse_up(kx + k.w / 2, y, shift);
    const double fine = host.values[static_cast<size_t>(ParamIndex::music)] - before;
    EXPECT_NEAR(fine, 0.05, 0.01);
    take_edits();

    // A press on the knob that does not move makes no edit at all.
    const double now = host.values[static_cast<size_t>(ParamIndex::music)];
    const int knob = k.x + static_cast<int>(now * (k.w - 14) + 7.5);
    ui().mouse_down(knob + 2, y, 0, 1);
    ui().mouse_up(knob + 2, y, 0);
    for (const Edit& x : host.edits) ADD_FAILURE() << to_string(x);
}

TEST_F(EditorInteraction, TheStarKeepsAndDropsTheCurrentBeat) {
    click(Control::star);
    EXPECT_TRUE(favourites.contains({2, 500}));
    click(Control::next);
    click(Control::star);
    ASSERT_EQ(favourites.list().size(), 2u);
    EXPECT_EQ(favourites.list()[0], (Favourite{2, 501})) << "newest first";
    click(Control::star);
    EXPECT_FALSE(favourites.contains({2, 501}));
    for (const Edit& e : host.edits) EXPECT_EQ(e.param, ParamIndex::beat) << "the star edits no parameter";
}

// Whatever size and scale a host asks for, the editor draws and takes events.
TEST_F(EditorInteraction, OddSizesAndScalesDrawWithoutFault) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::tuple<int, int, double>> sizes = {{0, 0, 1.0},       {1, 1, 1.0},      {-5, 300, 1.0},
                                                             {860, 640, 0.0},   {1000, 700, nan}, {3000, 2000, 3.0},
                                                             {100000, 100, 1.0}};
    std::vector<Rect> dirty;
    for (const auto& [w, h, scale] : sizes) {
        ui().resize(w, h, scale);
        EXPECT_TRUE(ui().paint(dirty));
        ASSERT_GT(ui().width(), 0);
        ASSERT_GT(ui().height(), 0);
        EXPECT_LE(static_cast<int64_t>(ui().width()) * ui().height(),
                  int64_t{4 * EditorUi::max_width} * 4 * EditorUi::max_width);
        for (int x = -10; x < ui().width() + 10; x += 97) {
            ui().mouse_move(x, ui().height() / 2, 0);
            ui().wheel(x, ui().height() / 3, 1.0, 0);
        }
    }
}

}  // namespace
}  // namespace korva::plugin::editor::testing
