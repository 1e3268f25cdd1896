#pragma once
// What the editor reads and where its changes go. The editor never touches
// the audio thread's state: it reads parameter values and a published view of
// what is playing, polled from its timer, and sends every change as a host
// parameter edit.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drag_out.hpp"
#include "korva/product.hpp"
#include "params.hpp"
#include "playing_view.hpp"

namespace korva::plugin::editor {

class Favourites;

// Current parameter values on the host's normalized scale.
class ParamSource {
public:
    virtual ~ParamSource() = default;
    virtual double normalized(ParamIndex index) const = 0;
};

// A change of one parameter, as the host wants it: begin, any number of
// performs, end.
class EditSink {
public:
    virtual ~EditSink() = default;
    virtual void begin_edit(ParamIndex index) = 0;
    virtual void perform_edit(ParamIndex index, double normalized) = 0;
    virtual void end_edit(ParamIndex index) = 0;
};

inline constexpr size_t LOOP_BARS = BARS;

// A snapshot of what plays, taken from the timer.
struct PlayingState {
    std::shared_ptr<const LoopFacts> facts;  // the loop playing, or none
    uint32_t style = 0, beat = 1;            // the settings it was made for
    LoopKey key;                             // all of them
    double position = 0.0;                   // 0..1 through the loop
    bool sounding = false;                   // transport running or keys held
    RenderStatus render = RenderStatus::idle;
    uint32_t render_ms = 0;  // how long the last finished render took
    std::string failure;     // a plain message when the render failed
};

class PlayingSource {
public:
    virtual ~PlayingSource() = default;
    virtual void poll(PlayingState& state) = 0;
};

// What an instance's playing view shows, as the editor takes it.
class PlayingViewSource final : public PlayingSource {
public:
    explicit PlayingViewSource(const PlayingView& view) : view_(view) {}
    void poll(PlayingState& state) override;

private:
    const PlayingView& view_;
    uint64_t ticket_ = 0;  // of the loop whose facts the state holds
};

// Milliseconds from any fixed start; drives the moving indicators only.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t now_ms() = 0;
};

struct EditorContext {
    ParamSource* params = nullptr;
    EditSink* edits = nullptr;
    PlayingSource* playing = nullptr;
    Favourites* favourites = nullptr;
    Clock* clock = nullptr;
    DragFiles* drag_files = nullptr;  // none: no drag handles
    uint64_t seed = 0;  // draws the beats of "New beat"
};

}  // namespace korva::plugin::editor
