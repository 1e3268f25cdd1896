#include "block_events.hpp"

#include <algorithm>

namespace korva::vst3 {

using namespace Steinberg;

void BlockEvents::gather(Vst::IParameterChanges* changes, Vst::IEventList* events) {
    point_count_ = 0;
    late_count_ = 0;
    note_count_ = 0;

    if (changes != nullptr) {
        const int32 queues = changes->getParameterCount();
        uint32_t order = 0;
        for (int32 q = 0; q < queues; ++q) {
            Vst::IParamValueQueue* queue = changes->getParameterData(q);
            if (queue == nullptr) continue;
            const uint32_t id = queue->getParameterId();
            const int32 count = queue->getPointCount();
            for (int32 p = 0; p < count; ++p) {
                int32 offset = 0;
                Vst::ParamValue value = 0.0;
                if (queue->getPoint(p, offset, value) != kResultOk) continue;
                const plugin::ParamPoint point{static_cast<uint32_t>(std::max<int32>(offset, 0)), id, value};
                if (point_count_ < MAX_POINTS) {
                    arrived_[point_count_++] = {point, order++};
                } else if (p + 1 == count && late_count_ < late_.size()) {
                    late_[late_count_++] = point;
                }
            }
        }
        // Queues come one parameter after another; the block is cut in time order.
        std::sort(arrived_.begin(), arrived_.begin() + static_cast<ptrdiff_t>(point_count_),
                  [](const Arrived& a, const Arrived& b) {
                      return a.point.offset != b.point.offset ? a.point.offset < b.point.offset : a.order < b.order;
                  });
        for (size_t i = 0; i < point_count_; ++i) points_[i] = arrived_[i].point;
    }

    if (events != nullptr) {
        const int32 count = events->getEventCount();
        for (int32 i = 0; i < count && note_count_ < MAX_NOTES; ++i) {
            Vst::Event e{};
            if (events->getEvent(i, e) != kResultOk) continue;
            plugin::NoteEvent note;
            if (e.type == Vst::Event::kNoteOnEvent) {
                note.kind = plugin::NoteEventKind::note_on;
                note.channel = e.noteOn.channel;
                note.note = e.noteOn.pitch;
                note.velocity = e.noteOn.velocity;
            } else if (e.type == Vst::Event::kNoteOffEvent) {
                note.kind = plugin::NoteEventKind::note_off;
                note.channel = e.noteOff.channel;
                note.note = e.noteOff.pitch;
                note.velocity = e.noteOff.velocity;
            } else {
                continue;  // only note-on and note-off reach the engine
            }
            note_offsets_[note_count_] = std::max<int32>(e.sampleOffset, 0);
            notes_[note_count_] = note;
            ++note_count_;
        }
        // Hosts should send events in time order; make sure of it (stably).
        for (size_t i = 1; i < note_count_; ++i) {
            for (size_t j = i; j > 0 && note_offsets_[j - 1] > note_offsets_[j]; --j) {
                std::swap(note_offsets_[j - 1], note_offsets_[j]);
                std::swap(notes_[j - 1], notes_[j]);
            }
        }
        for (size_t i = 0; i < note_count_; ++i) notes_[i].sample_offset = static_cast<uint32_t>(note_offsets_[i]);
    }
}

}  // namespace korva::vst3
