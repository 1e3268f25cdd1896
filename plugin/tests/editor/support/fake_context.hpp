#pragma once
// A stand-in for the host around the editor: parameter values, a record of
// the edits (applied at once, as a host applies them), what plays, and a
// clock that moves only when told.
#include <array>
#include <string>
#include <vector>

#include "editor_context.hpp"
#include "favourites.hpp"

namespace korva::plugin::editor::testing {

struct Edit {
    enum Kind : uint8_t { begin, perform, end } kind;
    ParamIndex param;
    double value;  // perform only
    friend bool operator==(const Edit&, const Edit&) = default;
};
std::string to_string(const Edit& e);

class FakeHost final : public ParamSource, public EditSink, public PlayingSource, public Clock, public DragFiles {
public:
    FakeHost();
    EditorContext context(Favourites* favourites, uint64_t seed = 1);

    double normalized(ParamIndex index) const override { return values[static_cast<size_t>(index)]; }
    void begin_edit(ParamIndex index) override;
    void perform_edit(ParamIndex index, double normalized) override;
    void end_edit(ParamIndex index) override;
    void poll(PlayingState& state) override { state = playing; }
    uint64_t now_ms() override { return now; }
    // The drag writer: orders are noted, and the status is what the test sets
    // (for the newest order).
    void prepare(const DragOrder& order) override {
        prepared.push_back(order);
        drag.order = order;
    }
    DragStatus status() const override { return drag; }

    uint32_t beat() const;
    uint32_t style() const;
    void set_beat(uint32_t beat);
    void set_style(uint32_t style);

    std::array<double, PARAM_COUNT> values{};
    std::vector<Edit> edits;
    PlayingState playing;
    uint64_t now = 1000;
    std::vector<DragOrder> prepared;
    DragStatus drag;
    bool apply = true;  // edits change the values, as a host's do
};

}  // namespace korva::plugin::editor::testing
