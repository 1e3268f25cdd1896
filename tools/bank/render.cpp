/*
 * Plays timed note events through fluidsynth offline and returns the mono mix. Rendering and
 * preset lookup each build their own synth and load the soundfont again, so calls share no playing
 * state. The render loop alternates between sending the events that are due and synthesising up to
 * the next one.
 */
#include "render.hpp"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace bank_tool {

namespace {

void quiet(int, const char*, void*) {}

// Deletes the synth before the settings it was built from, also when render throws halfway.
struct Synth {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    ~Synth() {
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

}  // namespace

Renderer::Renderer(std::string soundfont) : soundfont_(std::move(soundfont)) {
    // Log functions belong to the library, not to one synth, so this holds for the whole process;
    // the error level is left as it was.
    for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, quiet, nullptr);
}

std::string Renderer::preset_name(Voice v) const {
    Synth s;
    s.settings = new_fluid_settings();
    s.synth = new_fluid_synth(s.settings);
    const int id = s.synth ? fluid_synth_sfload(s.synth, soundfont_.c_str(), 0) : FLUID_FAILED;
    fluid_sfont_t* sf = id == FLUID_FAILED ? nullptr : fluid_synth_get_sfont_by_id(s.synth, id);
    fluid_preset_t* p = sf ? fluid_sfont_get_preset(sf, v.bank, v.program) : nullptr;
    return p ? fluid_preset_get_name(p) : "?";
}

std::vector<float> Renderer::render(const Render& r, size_t frames) const {
    Synth s;
    s.settings = new_fluid_settings();
    // Output frames count as 32000 per second whatever this is, so synthesising at 16000 sounds an
    // octave higher and twice as fast.
    fluid_settings_setnum(s.settings, "synth.sample-rate", r.synthesis_rate);
    fluid_settings_setint(s.settings, "synth.reverb.active", 0);
    fluid_settings_setint(s.settings, "synth.chorus.active", 0);
    fluid_settings_setnum(s.settings, "synth.gain", 0.5);
    fluid_settings_setint(s.settings, "synth.polyphony", 256);
    s.synth = new_fluid_synth(s.settings);
    if (!s.synth) throw std::runtime_error("cannot start fluidsynth");
    const int sfont = fluid_synth_sfload(s.synth, soundfont_.c_str(), 0);
    if (sfont == FLUID_FAILED) throw std::runtime_error("cannot load " + soundfont_);

    const int chan = r.voice.bank == 128 ? 9 : 0;
    if (fluid_synth_program_select(s.synth, chan, sfont, r.voice.bank, r.voice.program) != FLUID_OK)
        throw std::runtime_error("no preset " + std::to_string(r.voice.bank) + ":" + std::to_string(r.voice.program));
    if (!r.key_cents.empty()) {
        double cents[128];
        for (int k = 0; k < 128; ++k) cents[k] = k < int(r.key_cents.size()) ? r.key_cents[k] : k * 100.0;
        fluid_synth_activate_key_tuning(s.synth, 0, 0, "bank", cents, 1);
        fluid_synth_activate_tuning(s.synth, chan, 0, 0, 1);
    }

    fluid_synth_pitch_wheel_sens(s.synth, chan, 12);
    std::vector<NoteEvent> events = r.events;
    // Stable, so events sharing a time keep their listed order, such as a release before the same
    // key's next strike.
    std::stable_sort(events.begin(), events.end(), [](const NoteEvent& a, const NoteEvent& b) { return a.at < b.at; });

    std::vector<float> left(frames), right(frames);
    size_t done = 0;
    size_t next = 0;
    while (done < frames) {
        while (next < events.size() && size_t(std::llround(events[next].at * 32000.0)) <= done) {
            const NoteEvent& e = events[next++];
            // With the wheel's range at 12 semitones, a bend of 1 gives 8192 + 683 = 8875; a bend
            // of 12 gives 16384, clamped to 16383. Sent before the note, so that it starts bent.
            fluid_synth_pitch_bend(s.synth, chan, std::clamp(int(std::lround(8192 + e.bend / 12.0 * 8192)), 0, 16383));
            if (e.key < 0) continue;  // a bend on its own
            if (e.velocity > 0)
                fluid_synth_noteon(s.synth, chan, e.key, e.velocity);
            else
                fluid_synth_noteoff(s.synth, chan, e.key);
        }
        size_t until = frames;
        if (next < events.size()) until = std::min(until, size_t(std::llround(events[next].at * 32000.0)));
        // Stopping at the next event puts it on its exact frame: 0.25 s is frame 8000. Due events
        // are already consumed, so n is at least 1.
        const size_t n = std::min<size_t>(until - done, 4096);
        fluid_synth_write_float(s.synth, int(n), left.data() + done, 0, 1, right.data() + done, 0, 1);
        done += n;
    }
    std::vector<float> mono(frames);
    for (size_t i = 0; i < frames; ++i) mono[i] = 0.5f * (left[i] + right[i]);
    return mono;
}

}  // namespace bank_tool
