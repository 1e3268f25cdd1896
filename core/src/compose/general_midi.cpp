#include "korva/general_midi.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace korva {

namespace {

struct Mapping {
    MidiVoice voice;
    uint8_t drum_key;  // on the drum channel; 0 elsewhere
};

// In the order of Instrument. Each pitched instrument has a channel of its
// own; the programs are those the bank's recordings were made with where
// there is one. The drum keys of the hits without a General MIDI key of their
// own are the kit pieces they sound most like.
constexpr std::array<Mapping, INSTRUMENT_COUNT> MAPPINGS = {{
    {{0, 0, "Piano"}, 0},               // Acoustic Grand Piano
    {{1, 16, "Organ"}, 0},              // Drawbar Organ
    {{2, 40, "Violins"}, 0},            // Violin
    {{3, 42, "Celli"}, 0},              // Cello
    {{4, 40, "Spiccato violins"}, 0},   // Violin
    {{5, 46, "Harp"}, 0},               // Orchestral Harp
    {{6, 56, "Trumpet"}, 0},            // Trumpet
    {{7, 57, "Trombone"}, 0},           // Trombone
    {{8, 33, "Bass"}, 0},               // Electric Bass (finger)
    {{10, 52, "Vocal chops"}, 0},       // Choir Aahs
    {{11, 53, "Choir"}, 0},             // Voice Oohs
    {{DRUM_CHANNEL, 0, "Kick"}, 36},    // Bass Drum 1
    {{DRUM_CHANNEL, 0, "Snare"}, 38},   // Acoustic Snare
    {{DRUM_CHANNEL, 0, "Boom"}, 35},    // Acoustic Bass Drum: the long low kick
    {{DRUM_CHANNEL, 0, "Timpani"}, 0},  // a tom by its note, below
    {{DRUM_CHANNEL, 0, "Closed hat"}, 42},
    {{DRUM_CHANNEL, 0, "Open hat"}, 46},
    {{DRUM_CHANNEL, 0, "Crash"}, 49},
    {{DRUM_CHANNEL, 0, "Tambourine"}, 54},
    {{DRUM_CHANNEL, 0, "Shaker"}, 82},
    {{DRUM_CHANNEL, 0, "Anvil"}, 53},       // Ride Bell: a hard metal ring
    {{DRUM_CHANNEL, 0, "Brake drum"}, 56},  // Cowbell: a short metal clank
    {{12, 81, "Saw"}, 0},                   // Lead 2 (sawtooth)
    {{13, 38, "Sub"}, 0},                   // Synth Bass 1
    {{14, 0, "Other"}, 0},
}};

// The six toms, low floor to high.
constexpr std::array<uint8_t, 6> TOMS = {41, 43, 45, 47, 48, 50};

uint8_t nearest_key(float note) {
    if (!std::isfinite(note)) return 60;
    return static_cast<uint8_t>(std::clamp(std::lround(note), 0l, 127l));
}

}  // namespace

MidiVoice midi_voice(Instrument instrument) { return MAPPINGS[static_cast<size_t>(instrument)].voice; }

uint8_t midi_key(const Note& note) {
    const Mapping& m = MAPPINGS[static_cast<size_t>(note.instrument)];
    if (m.voice.channel != DRUM_CHANNEL) return note.note ? nearest_key(*note.note) : 60;
    if (m.drum_key != 0) return m.drum_key;
    // Timpani: the tom nearest the note (ties to the lower), the lowest when unpitched.
    if (!note.note) return TOMS[0];
    const long key = nearest_key(*note.note);
    uint8_t best = TOMS[0];
    for (uint8_t t : TOMS)
        if (std::labs(t - key) < std::labs(best - key)) best = t;
    return best;
}

uint8_t midi_velocity(float gain) {
    if (!(gain > 0.0f)) return 1;
    const double v = 127.0 * std::sqrt(std::min(static_cast<double>(gain), 1.0));
    return static_cast<uint8_t>(std::clamp(std::lround(v), 1l, 127l));
}

std::vector<MidiNote> midi_notes(const NoteRecord& notes, uint64_t span,
                                 const std::function<uint64_t(uint64_t frame)>& time) {
    std::vector<MidiNote> played;
    std::array<std::array<std::optional<size_t>, 128>, 16> sounding{};
    for (size_t i = 0; i < notes.size(); ++i) {
        const Note& n = notes[i];
        const uint8_t channel = midi_voice(n.instrument).channel;
        const uint8_t key = midi_key(n);
        const uint64_t on = std::min(time(n.start), span - 1);
        const uint64_t off = std::clamp(time(n.start + n.length), on + 1, span);
        const uint8_t velocity = midi_velocity(n.gain);
        std::optional<size_t>& last = sounding[channel][key];
        if (last && played[*last].off > on) {
            MidiNote& p = played[*last];
            if (p.on == on) {
                p.off = std::max(p.off, off);
                p.velocity = std::max(p.velocity, velocity);
                continue;
            }
            p.off = on;
        }
        last = played.size();
        played.push_back({i, on, off, channel, key, velocity});
    }
    return played;
}

int8_t minor_key_fifths(size_t tonic) {
    // C, C#, D, Eb, E, F, F#, G, Ab, A, Bb, B minor.
    constexpr std::array<int8_t, 12> FIFTHS = {-3, 4, -1, -6, 1, -4, 3, -2, -7, 0, -5, 2};
    return FIFTHS[tonic % 12];
}

}  // namespace korva
