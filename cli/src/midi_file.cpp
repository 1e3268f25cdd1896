#include "midi_file.hpp"

#include <smf.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "general_midi.hpp"
#include "harmony.hpp"
#include "usage_error.hpp"

namespace korva::cli {

namespace {

using Smf = std::unique_ptr<smf_t, decltype(&smf_delete)>;

struct Track {
    Instrument instrument;
    uint8_t stem;
};

struct Event {
    uint32_t tick;
    bool on;  // note-offs go first at a tick, so a key struck again restarts cleanly
    uint8_t key, velocity;
};

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& why) {
    throw WriteError("cannot write \"" + path.string() + "\": " + why);
}

class Writer {
public:
    Writer(const std::filesystem::path& path, const std::filesystem::path& shown)
        : path_(path), shown_(shown.empty() ? path : shown), smf_(nullptr, &smf_delete) {
        // The library's own complaints would be a second message; the error thrown says it.
        static const guint silenced = g_log_set_handler(
            "libsmf", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL),
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        (void)silenced;
        smf_.reset(smf_new());
        if (!smf_ || smf_set_ppqn(smf_.get(), static_cast<int>(TICKS_PER_QUARTER)) != 0 ||
            smf_set_format(smf_.get(), 1) != 0)
            fail(shown_, "the MIDI library could not start a file");
    }

    smf_track_t* add_track(const std::string& name) {
        smf_track_t* track = smf_track_new();
        if (track == nullptr) fail(shown_, "out of memory");
        smf_add_track(smf_.get(), track);
        add(track, 0, smf_event_new_textual(0x03, name.c_str()));
        return track;
    }

    // Events go in tick order; the library appends each after the last.
    void add(smf_track_t* track, uint32_t tick, smf_event_t* event) {
        if (event == nullptr) fail(shown_, "the MIDI library refused an event");
        smf_track_add_event_pulses(track, event, static_cast<int>(tick));
    }
    void add_bytes(smf_track_t* track, uint32_t tick, std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> data(bytes);
        add(track, tick, smf_event_new_from_pointer(data.data(), static_cast<int>(data.size())));
    }
    void end(smf_track_t* track) {
        if (smf_track_add_eot_pulses(track, static_cast<int>(LOOP_TICKS)) != 0) fail(shown_, "a track runs too long");
    }

    void save() {
        if (smf_save(smf_.get(), path_.c_str()) != 0) fail(shown_, "the MIDI library could not save it");
    }

private:
    std::filesystem::path path_, shown_;
    Smf smf_;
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

void write_midi(const std::filesystem::path& path, const RenderedLoop& loop, float sample_rate,
                const std::string& title, const std::filesystem::path& shown) {
    const uint32_t quarter_us = quarter_microseconds(loop.tempo);

    // The tracks: one per instrument and stem, in stem order, then instrument order.
    std::vector<Track> tracks;
    for (const Note& n : loop.notes)
        if (std::none_of(tracks.begin(), tracks.end(),
                         [&](const Track& t) { return t.instrument == n.instrument && t.stem == n.stem; }))
            tracks.push_back({n.instrument, n.stem});
    std::sort(tracks.begin(), tracks.end(), [](const Track& a, const Track& b) {
        return a.stem != b.stem ? a.stem < b.stem : a.instrument < b.instrument;
    });
    auto track_of = [&](const Note& n) {
        return static_cast<size_t>(
            std::find_if(tracks.begin(), tracks.end(),
                         [&](const Track& t) { return t.instrument == n.instrument && t.stem == n.stem; }) -
            tracks.begin());
    };

    const std::vector<MidiNote> played =
        midi_notes(loop.notes, LOOP_TICKS, [&](uint64_t frame) { return frame_tick(frame, sample_rate, quarter_us); });

    Writer file(path, shown);
    smf_track_t* conductor = file.add_track(title);
    const uint8_t t0 = static_cast<uint8_t>(quarter_us >> 16), t1 = static_cast<uint8_t>(quarter_us >> 8),
                  t2 = static_cast<uint8_t>(quarter_us);
    file.add_bytes(conductor, 0, {0xFF, 0x51, 0x03, t0, t1, t2});
    file.add_bytes(conductor, 0, {0xFF, 0x58, 0x04, 4, 2, 24, 8});  // 4/4, a click a quarter
    const int8_t fifths = minor_key_fifths(key_tonic(loop.transpose));
    file.add_bytes(conductor, 0, {0xFF, 0x59, 0x02, static_cast<uint8_t>(fifths), 1});  // minor
    file.end(conductor);

    for (size_t t = 0; t < tracks.size(); ++t) {
        const MidiVoice voice = midi_voice(tracks[t].instrument);
        const bool on_two_stems = std::count_if(tracks.begin(), tracks.end(), [&](const Track& o) {
                                      return o.instrument == tracks[t].instrument;
                                  }) > 1;
        std::string name(voice.track_name);
        if (on_two_stems) name += " (" + std::string(STEM_NAMES[tracks[t].stem]) + ")";
        smf_track_t* track = file.add_track(name);
        const uint8_t channel = voice.channel;
        if (channel != DRUM_CHANNEL) file.add_bytes(track, 0, {static_cast<uint8_t>(0xC0 | channel), voice.program});

        std::vector<Event> events;
        for (const MidiNote& p : played) {
            if (track_of(loop.notes[p.source]) != t) continue;
            events.push_back({static_cast<uint32_t>(p.on), true, p.key, p.velocity});
            events.push_back({static_cast<uint32_t>(p.off), false, p.key, 0});
        }
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
            return a.tick != b.tick ? a.tick < b.tick : (!a.on && b.on);
        });
        for (const Event& e : events)
            file.add_bytes(track, e.tick, {static_cast<uint8_t>((e.on ? 0x90 : 0x80) | channel), e.key, e.velocity});
        file.end(track);
    }
    file.save();
}

}  // namespace korva::cli
