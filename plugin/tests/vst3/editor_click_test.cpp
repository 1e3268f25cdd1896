// Double clicks as the editor windows count them: the same button, near the
// last press and soon after it, continues a series; anything else starts one.
#include <gtest/gtest.h>

#include "editor_window.hpp"

namespace korva::plugin::editor::platform {
namespace {

TEST(EditorClicks, SeriesNeedTheSameButtonNearbyAndSoon) {
    constexpr uint32_t t0 = 4'294'967'000u;  // the millisecond clock wraps in between
    const struct {
        int button, x, y;
        uint32_t time;
        int clicks;
    } presses[] = {
        {1, 100, 100, t0, 1},
        {1, 103, 96, t0 + 300, 2},                                        // within 4 px and 400 ms
        {1, 100, 100, t0 + 300 + ClickCounter::interval_ms, 3},           // a triple, just in time
        {1, 100, 100, t0 + 301 + 2 * ClickCounter::interval_ms, 1},       // too late
        {1, 100 + ClickCounter::slop + 1, 100, t0 + 2000, 1},             // moved too far
        {3, 100 + ClickCounter::slop + 1, 100, t0 + 2100, 1},             // another button
        {1, 100 + ClickCounter::slop + 1, 100, t0 + 2200, 1},             // ... breaks the series
        {1, 100 + ClickCounter::slop + 1, 100 + ClickCounter::slop, t0 + 2300, 2},
    };
    ClickCounter counter;
    for (const auto& p : presses)
        EXPECT_EQ(counter.press(p.button, p.x, p.y, p.time), p.clicks) << "press at " << p.time - t0;
}

}  // namespace
}  // namespace korva::plugin::editor::platform
