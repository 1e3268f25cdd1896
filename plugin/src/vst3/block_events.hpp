#pragma once
// The timed inputs of one host block, gathered for splitting the block at
// parameter changes: the change points of all parameters in time order, and
// the note events in time order. Fixed capacity, so that the audio thread
// never allocates.
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine.hpp"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace korva::vst3 {

struct ParamPoint {
    int32_t offset = 0;  // sample offset within the block
    uint32_t id = 0;     // numeric parameter id
    double value = 0.0;  // normalized
    uint32_t order = 0;  // arrival order, for points at the same offset
};

class BlockEvents {
public:
    static constexpr size_t MAX_POINTS = 2048;
    static constexpr size_t MAX_NOTES = 2048;

    // Reads both lists; null lists are empty. Points beyond the capacity are
    // not split at, but each parameter's last point is kept as `late` so the
    // block still ends on the host's final value.
    void gather(Steinberg::Vst::IParameterChanges* changes, Steinberg::Vst::IEventList* events);

    size_t point_count() const { return point_count_; }
    const ParamPoint& point(size_t i) const { return points_[i]; }
    size_t note_count() const { return note_count_; }
    const plugin::NoteEvent& note(size_t i) const { return notes_[i]; }
    const plugin::NoteEvent* notes() const { return notes_.data(); }
    // Last points of parameters whose points overflowed; apply after the block.
    size_t late_count() const { return late_count_; }
    const ParamPoint& late(size_t i) const { return late_[i]; }

private:
    std::array<ParamPoint, MAX_POINTS> points_{};
    size_t point_count_ = 0;
    std::array<ParamPoint, 16> late_{};
    size_t late_count_ = 0;
    std::array<plugin::NoteEvent, MAX_NOTES> notes_{};
    std::array<int32_t, MAX_NOTES> note_offsets_{};
    size_t note_count_ = 0;
};

}  // namespace korva::vst3
