#include "midi_file.hpp"

#include <smf.h>

#include <memory>
#include <vector>

#include "usage_error.hpp"

namespace korva::cli {

namespace {

using Smf = std::unique_ptr<smf_t, decltype(&smf_delete)>;

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& why) {
    throw WriteError("cannot write \"" + path.string() + "\": " + why);
}

}  // namespace

void write_midi(const std::filesystem::path& path, const RenderedLoop& loop, float sample_rate,
                const std::string& title, const std::filesystem::path& shown_path) {
    const std::filesystem::path& shown = shown_path.empty() ? path : shown_path;
    // The library's own complaints would be a second message; the error thrown says it.
    static const guint silenced = g_log_set_handler(
        "libsmf", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    (void)silenced;
    Smf smf(smf_new(), &smf_delete);
    if (!smf || smf_set_ppqn(smf.get(), static_cast<int>(TICKS_PER_QUARTER)) != 0 || smf_set_format(smf.get(), 1) != 0)
        fail(shown, "the MIDI library could not start a file");

    // Events go in tick order; the library appends each after the last.
    auto add = [&](smf_track_t* track, uint32_t tick, smf_event_t* event) {
        if (event == nullptr) fail(shown, "the MIDI library refused an event");
        smf_track_add_event_pulses(track, event, static_cast<int>(tick));
    };
    for (const MidiTrack& t : midi_tracks(loop, sample_rate, title)) {
        smf_track_t* track = smf_track_new();
        if (track == nullptr) fail(shown, "out of memory");
        smf_add_track(smf.get(), track);
        add(track, 0, smf_event_new_textual(0x03, t.name.c_str()));
        for (const MidiEvent& e : t.events) {
            std::vector<uint8_t> data(e.bytes);
            add(track, e.tick, smf_event_new_from_pointer(data.data(), static_cast<int>(data.size())));
        }
        if (smf_track_add_eot_pulses(track, static_cast<int>(LOOP_TICKS)) != 0) fail(shown, "a track runs too long");
    }
    if (smf_save(smf.get(), path.c_str()) != 0) fail(shown, "the MIDI library could not save it");
}

}  // namespace korva::cli
