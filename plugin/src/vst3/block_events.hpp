#pragma once
// The timed inputs of one host block, gathered for splitting the block at
// parameter changes: the change points of all parameters in time order, and
// the note events in time order. Fixed capacity, so that the audio thread
// never allocates.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "block_slicer.hpp"
#include "engine.hpp"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace korva::vst3 {

class BlockEvents {
public:
    static constexpr size_t MAX_POINTS = 2048;
    static constexpr size_t MAX_NOTES = 2048;

    // Reads both lists; null lists are empty. Points beyond the capacity are
    // not split at, but each parameter's last point is kept as `late` so the
    // block still ends on the host's final value.
    void gather(Steinberg::Vst::IParameterChanges* changes, Steinberg::Vst::IEventList* events);

    // In time order, points at one offset in arrival order; normalized values.
    std::span<const plugin::ParamPoint> points() const { return {points_.data(), point_count_}; }
    // In time order; the slicer rebases them in place.
    std::span<plugin::NoteEvent> notes() { return {notes_.data(), note_count_}; }
    // Last points of parameters whose points overflowed; apply after the block.
    std::span<const plugin::ParamPoint> late() const { return {late_.data(), late_count_}; }

private:
    // A point as it arrived: queues come one parameter after another.
    struct Arrived {
        plugin::ParamPoint point;
        uint32_t order = 0;
    };
    std::array<Arrived, MAX_POINTS> arrived_{};
    std::array<plugin::ParamPoint, MAX_POINTS> points_{};
    size_t point_count_ = 0;
    std::array<plugin::ParamPoint, 16> late_{};
    size_t late_count_ = 0;
    std::array<plugin::NoteEvent, MAX_NOTES> notes_{};
    std::array<int32_t, MAX_NOTES> note_offsets_{};
    size_t note_count_ = 0;
};

}  // namespace korva::vst3
