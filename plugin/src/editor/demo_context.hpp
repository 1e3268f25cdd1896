#pragma once
// A made-up instrument to show the editor before it is wired to a plug-in,
// and the loop facts of its pictures: parameters held here, edits applied to
// them at once, a loop "made" a fifth of a second after each change and
// playing at its tempo. The tests and the picture tool use its facts too.
#include <array>
#include <atomic>
#include <memory>

#include "editor_context.hpp"
#include "favourites.hpp"

namespace korva::plugin::editor {

// Plausible facts for a style and beat: sections, chords and envelopes drawn
// from the numbers alone, the same on every machine.
std::shared_ptr<const LoopFacts> demo_facts(uint32_t style, uint32_t beat);

class DemoContext final : public ParamSource, public EditSink, public PlayingSource, public Clock {
public:
    // An empty favourites path keeps them in memory.
    explicit DemoContext(std::filesystem::path favourites_file = {});
    EditorContext context();

    double normalized(ParamIndex index) const override;
    void begin_edit(ParamIndex) override {}
    void perform_edit(ParamIndex index, double normalized) override;
    void end_edit(ParamIndex) override {}
    void poll(PlayingState& state) override;
    uint64_t now_ms() override;

private:
    std::array<std::atomic<double>, PARAM_COUNT> values_;
    Favourites favourites_;
    uint64_t start_ms_;
    uint64_t asked_ms_ = 0;  // when the current settings were asked for
    uint32_t made_style_ = 99, made_beat_ = 0;
    std::shared_ptr<const LoopFacts> facts_;
    double position_ = 0.0;
    uint64_t last_poll_ms_ = 0;
};

std::unique_ptr<DemoContext> make_demo_context();

}  // namespace korva::plugin::editor
