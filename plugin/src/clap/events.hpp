#pragma once
// The timed inputs of one CLAP block, gathered for the block slicer: the
// parameter values in time order and the note-ons and note-offs (CLAP or MIDI
// dialect) in time order. Fixed capacity, so that the audio thread never
// allocates. Also the engine's notes into the host's output list, as MIDI or
// as CLAP note events.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "block_slicer.hpp"
#include "clap_abi.hpp"
#include "engine.hpp"

namespace korva::clap {

using plugin::ParamPoint;

class BlockEvents {
public:
    static constexpr size_t MAX_POINTS = 2048;
    static constexpr size_t MAX_NOTES = 2048;

    // Reads the list (null is empty). Points beyond the capacity are not cut
    // at; the last of them is kept as `late`, so that the block still ends on
    // the host's final values.
    void gather(const abi::InputEvents* in);

    std::span<const ParamPoint> points() const { return {points_.data(), point_count_}; }
    std::span<const ParamPoint> late() const { return {late_.data(), late_count_}; }
    std::span<plugin::NoteEvent> notes() { return {notes_.data(), note_count_}; }

private:
    void add_point(const ParamPoint& point);
    void add_note(plugin::NoteEventKind kind, uint32_t time, int16_t channel, int16_t key, float velocity);

    std::array<ParamPoint, MAX_POINTS> points_{};
    size_t point_count_ = 0;
    std::array<ParamPoint, 64> late_{};
    size_t late_count_ = 0;
    std::array<plugin::NoteEvent, MAX_NOTES> notes_{};
    size_t note_count_ = 0;
};

// The host's output list for "Notes Out".
class NoteOutput final : public plugin::NoteSink {
public:
    NoteOutput(const abi::OutputEvents* list, bool midi) : list_(list), midi_(midi) {}
    void send(const plugin::NoteOut& note) override;

private:
    const abi::OutputEvents* list_;
    bool midi_;  // MIDI messages; CLAP note events otherwise
};

}  // namespace korva::clap
