#include "events.hpp"

#include <algorithm>

#include "scale.hpp"

namespace korva::clap {

void BlockEvents::add_point(const ParamPoint& point) {
    if (point_count_ < MAX_POINTS) {
        points_[point_count_++] = point;
        return;
    }
    // Overflow: keep one last value per parameter.
    for (size_t i = 0; i < late_count_; ++i) {
        if (late_[i].id == point.id) {
            late_[i] = point;
            return;
        }
    }
    if (late_count_ < late_.size()) late_[late_count_++] = point;
}

void BlockEvents::add_note(plugin::NoteEventKind kind, uint32_t time, int16_t channel, int16_t key, float velocity) {
    if (note_count_ >= MAX_NOTES) return;
    plugin::NoteEvent& n = notes_[note_count_++];
    n.kind = kind;
    n.sample_offset = time;
    n.channel = channel;
    n.note = key;
    n.velocity = velocity;
}

void BlockEvents::gather(const abi::InputEvents* in) {
    point_count_ = 0;
    late_count_ = 0;
    note_count_ = 0;
    if (in == nullptr || in->size == nullptr || in->get == nullptr) return;

    const uint32_t count = in->size(in);
    for (uint32_t i = 0; i < count; ++i) {
        const abi::EventHeader* e = in->get(in, i);
        if (e == nullptr || e->space_id != abi::CORE_EVENT_SPACE) continue;
        switch (e->type) {
            case abi::EVENT_PARAM_VALUE: {
                if (e->size < sizeof(abi::ParamValueEvent)) break;
                const auto* p = reinterpret_cast<const abi::ParamValueEvent*>(e);
                add_point({e->time, p->param_id, p->value, on_plain_scale(p->param_id)});
                break;
            }
            case abi::EVENT_NOTE_ON:
            case abi::EVENT_NOTE_OFF: {
                if (e->size < sizeof(abi::NoteEvent)) break;
                const auto* n = reinterpret_cast<const abi::NoteEvent*>(e);
                add_note(e->type == abi::EVENT_NOTE_ON ? plugin::NoteEventKind::note_on : plugin::NoteEventKind::note_off,
                         e->time, n->channel, n->key, static_cast<float>(n->velocity));
                break;
            }
            case abi::EVENT_MIDI: {
                if (e->size < sizeof(abi::MidiEvent)) break;
                const auto* m = reinterpret_cast<const abi::MidiEvent*>(e);
                const uint8_t status = m->data[0] & 0xf0;
                const auto channel = static_cast<int16_t>(m->data[0] & 0x0f);
                const auto key = static_cast<int16_t>(m->data[1] & 0x7f);
                const uint8_t velocity = m->data[2] & 0x7f;
                // A note-on at velocity 0 is MIDI's other way of ending a note.
                if (status == 0x90 && velocity > 0) {
                    add_note(plugin::NoteEventKind::note_on, e->time, channel, key, float(velocity) / 127.0f);
                } else if (status == 0x80 || status == 0x90) {
                    add_note(plugin::NoteEventKind::note_off, e->time, channel, key, float(velocity) / 127.0f);
                }
                break;
            }
            default:
                break;  // transport updates within a block, modulation, expressions: not used
        }
    }
    // Hosts send events in time order; make sure of it without allocating
    // (insertion sorts: linear on a sorted list), keeping arrival order among
    // events at one sample.
    for (size_t i = 1; i < point_count_; ++i) {
        for (size_t j = i; j > 0 && points_[j - 1].offset > points_[j].offset; --j) std::swap(points_[j - 1], points_[j]);
    }
    for (size_t i = 1; i < note_count_; ++i) {
        for (size_t j = i; j > 0 && notes_[j - 1].sample_offset > notes_[j].sample_offset; --j)
            std::swap(notes_[j - 1], notes_[j]);
    }
}

void NoteOutput::send(const plugin::NoteOut& note) {
    const uint32_t time = note.sample_offset;
    if (midi_) {
        abi::MidiEvent e{};
        e.header = {sizeof(abi::MidiEvent), time, abi::CORE_EVENT_SPACE, abi::EVENT_MIDI, 0};
        e.port_index = 0;
        e.data[0] = static_cast<uint8_t>((note.on ? 0x90 : 0x80) | (note.channel & 0x0f));
        e.data[1] = note.key;
        e.data[2] = note.on ? note.velocity : 0;
        list_->try_push(list_, &e.header);
    } else {
        abi::NoteEvent e{};
        e.header = {sizeof(abi::NoteEvent), time, abi::CORE_EVENT_SPACE,
                    note.on ? abi::EVENT_NOTE_ON : abi::EVENT_NOTE_OFF, 0};
        e.note_id = -1;
        e.port_index = 0;
        e.channel = note.channel;
        e.key = note.key;
        e.velocity = note.on ? double(note.velocity) / 127.0 : 0.0;
        list_->try_push(list_, &e.header);
    }
    // A full host list drops the event; the audio thread has nothing better to do.
}

}  // namespace korva::clap
