#include "event_output.hpp"

namespace korva::vst3 {

using namespace Steinberg::Vst;

void EventOutput::send(const plugin::NoteOut& note) {
    Event e{};
    e.busIndex = 0;
    e.sampleOffset = static_cast<int32_t>(note.sample_offset);
    e.flags = Event::kIsLive;
    if (note.on) {
        e.type = Event::kNoteOnEvent;
        e.noteOn = {note.channel, note.key, 0.0f, static_cast<float>(note.velocity) / 127.0f, 0, -1};
    } else {
        e.type = Event::kNoteOffEvent;
        e.noteOff = {note.channel, note.key, 0.0f, -1, 0.0f};
    }
    // A host list that is full drops the event; the audio thread has nothing better to do.
    list_->addEvent(e);
}

}  // namespace korva::vst3
