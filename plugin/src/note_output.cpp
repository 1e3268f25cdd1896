#include "note_output.hpp"

#include <algorithm>

#include "korva/general_midi.hpp"

namespace korva::plugin {

std::vector<LoopNoteEvent> loop_note_events(const NoteRecord& notes, uint64_t frames) {
    std::vector<LoopNoteEvent> events;
    if (frames == 0) return events;
    const std::vector<MidiNote> played = midi_notes(notes, frames, [](uint64_t frame) { return frame; });
    events.reserve(2 * played.size());
    for (const MidiNote& n : played) {
        events.push_back({n.on, true, n.channel, n.key, n.velocity});
        events.push_back({n.off == frames ? 0 : n.off, false, n.channel, n.key, 0});
    }
    // The sort is stable, so events of one frame and kind keep their midi_notes order.
    std::stable_sort(events.begin(), events.end(), [](const LoopNoteEvent& a, const LoopNoteEvent& b) {
        return a.frame != b.frame ? a.frame < b.frame : (!a.on && b.on);
    });
    return events;
}

}  // namespace korva::plugin
