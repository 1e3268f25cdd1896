#include "midi_tracks.hpp"

#include <algorithm>
#include <cmath>

#include "korva/general_midi.hpp"
#include "korva/harmony.hpp"

namespace korva::cli {

namespace {

struct Voice {
    Instrument instrument;
    uint8_t stem;
};

struct Event {
    uint32_t tick;
    bool on;  // note-offs go first at a tick, so a key struck again restarts cleanly
    uint8_t key, velocity;
};

}  // namespace

uint32_t quarter_microseconds(float tempo) {
    return static_cast<uint32_t>(std::lround(60000000.0 / static_cast<double>(tempo)));
}

uint32_t frame_tick(uint64_t frame, float sample_rate, uint32_t quarter_us) {
    const double ticks = static_cast<double>(frame) * (1e6 * TICKS_PER_QUARTER) /
                         (static_cast<double>(sample_rate) * static_cast<double>(quarter_us));
    return static_cast<uint32_t>(std::min(std::llround(ticks), static_cast<long long>(UINT32_MAX)));
}

std::vector<MidiTrack> midi_tracks(const RenderedLoop& loop, float sample_rate, const std::string& title) {
    const uint32_t quarter_us = quarter_microseconds(loop.tempo);

    // The tracks: one per instrument and stem, in stem order, then instrument order.
    std::vector<Voice> voices;
    for (const Note& n : loop.notes)
        if (std::none_of(voices.begin(), voices.end(),
                         [&](const Voice& t) { return t.instrument == n.instrument && t.stem == n.stem; }))
            voices.push_back({n.instrument, n.stem});
    std::sort(voices.begin(), voices.end(), [](const Voice& a, const Voice& b) {
        return a.stem != b.stem ? a.stem < b.stem : a.instrument < b.instrument;
    });
    auto voice_of = [&](const Note& n) {
        return static_cast<size_t>(
            std::find_if(voices.begin(), voices.end(),
                         [&](const Voice& t) { return t.instrument == n.instrument && t.stem == n.stem; }) -
            voices.begin());
    };

    const std::vector<MidiNote> played =
        midi_notes(loop.notes, LOOP_TICKS, [&](uint64_t frame) { return frame_tick(frame, sample_rate, quarter_us); });

    std::vector<MidiTrack> tracks;
    MidiTrack& conductor = tracks.emplace_back(MidiTrack{title, {}});
    const uint8_t t0 = static_cast<uint8_t>(quarter_us >> 16), t1 = static_cast<uint8_t>(quarter_us >> 8),
                  t2 = static_cast<uint8_t>(quarter_us);
    conductor.events.push_back({0, {0xFF, 0x51, 0x03, t0, t1, t2}});
    conductor.events.push_back({0, {0xFF, 0x58, 0x04, 4, 2, 24, 8}});  // 4/4, a click a quarter
    const int8_t fifths = minor_key_fifths(key_tonic(loop.transpose));
    conductor.events.push_back({0, {0xFF, 0x59, 0x02, static_cast<uint8_t>(fifths), 1}});  // minor

    for (size_t t = 0; t < voices.size(); ++t) {
        const MidiVoice voice = midi_voice(voices[t].instrument);
        const bool on_two_stems = std::count_if(voices.begin(), voices.end(), [&](const Voice& o) {
                                      return o.instrument == voices[t].instrument;
                                  }) > 1;
        std::string name(voice.track_name);
        if (on_two_stems) name += " (" + std::string(STEM_NAMES[voices[t].stem]) + ")";
        MidiTrack track{name, {}};
        const uint8_t channel = voice.channel;
        if (channel != DRUM_CHANNEL) track.events.push_back({0, {static_cast<uint8_t>(0xC0 | channel), voice.program}});

        std::vector<Event> events;
        for (const MidiNote& p : played) {
            if (voice_of(loop.notes[p.source]) != t) continue;
            events.push_back({static_cast<uint32_t>(p.on), true, p.key, p.velocity});
            events.push_back({static_cast<uint32_t>(p.off), false, p.key, 0});
        }
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
            return a.tick != b.tick ? a.tick < b.tick : (!a.on && b.on);
        });
        for (const Event& e : events)
            track.events.push_back({e.tick, {static_cast<uint8_t>((e.on ? 0x90 : 0x80) | channel), e.key, e.velocity}});
        tracks.push_back(std::move(track));
    }
    return tracks;
}

}  // namespace korva::cli
