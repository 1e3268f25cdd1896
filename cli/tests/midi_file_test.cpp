// beat.mid read back through the MIDI library: its tempo map, tracks and
// notes against the loop's note record.
#include <gtest/gtest.h>
#include <smf.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "korva/bank.hpp"
#include "korva/general_midi.hpp"
#include "korva/generator.hpp"
#include "korva/styles.hpp"
#include "midi_file.hpp"
#include "usage_error.hpp"

namespace fs = std::filesystem;
using namespace korva;
using namespace korva::cli;

namespace {

struct Loaded {
    struct NoteOn {
        uint8_t channel, key, velocity;
        int tick;
        double seconds;
        int track;
    };
    std::unique_ptr<smf_t, decltype(&smf_delete)> smf{nullptr, &smf_delete};
    std::vector<NoteOn> note_ons;
    std::map<int, std::string> track_names;
    std::map<int, std::set<uint8_t>> track_channels;
    std::map<int, int> track_programs;
    std::vector<std::vector<uint8_t>> conductor_meta;  // meta events of the first track
    bool well_formed = true;                           // every note-on ended, no key struck while sounding
};

Loaded load(const fs::path& path) {
    Loaded l;
    l.smf.reset(smf_load(path.c_str()));
    if (!l.smf) return l;
    std::map<std::pair<uint8_t, uint8_t>, int> sounding;  // channel, key -> count
    smf_rewind(l.smf.get());
    while (smf_event_t* e = smf_get_next_event(l.smf.get())) {
        const std::vector<uint8_t> bytes(e->midi_buffer, e->midi_buffer + e->midi_buffer_length);
        if (smf_event_is_metadata(e)) {
            if (bytes[1] == 0x03) {
                char* text = smf_event_extract_text(e);
                l.track_names[e->track_number] = text;
                std::free(text);
            }
            if (e->track_number == 1) l.conductor_meta.push_back(bytes);
            continue;
        }
        const uint8_t status = bytes[0] & 0xF0, channel = bytes[0] & 0x0F;
        l.track_channels[e->track_number].insert(channel);
        if (status == 0xC0) l.track_programs[e->track_number] = bytes[1];
        if (status == 0x90 && bytes[2] > 0) {
            l.note_ons.push_back({channel, bytes[1], bytes[2], e->time_pulses, e->time_seconds, e->track_number});
            if (sounding[{channel, bytes[1]}]++ != 0) l.well_formed = false;
        }
        if (status == 0x80 || (status == 0x90 && bytes[2] == 0))
            if (sounding[{channel, bytes[1]}]-- != 1) l.well_formed = false;
    }
    for (const auto& [key, count] : sounding)
        if (count != 0) l.well_formed = false;
    return l;
}

struct Case {
    uint64_t style;
    uint32_t beat;
    float rate;
};

class MidiFile : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case c = GetParam();
        // Composed once per case; the finishing does not touch the notes.
        static std::map<uint64_t, RenderedLoop> loops;
        if (loops.count(c.style) == 0)
            loops[c.style] = make(builtin_bank(), c.style, c.beat, std::nullopt, c.rate, Finish::no, Notes::yes);
        loop_ = loops[c.style];
        path_ = fs::temp_directory_path() /
                ("korva-midi-test-" + std::to_string(::getpid()) + "-" + std::to_string(c.style) + ".mid");
        write_midi(path_, loop_, c.rate, "test");
        file_ = load(path_);
        ASSERT_TRUE(file_.smf) << "the library cannot read the file back";
    }
    void TearDown() override { fs::remove(path_); }

    double frames_per_tick() const {
        return GetParam().rate * quarter_microseconds(loop_.tempo) / 1e6 / TICKS_PER_QUARTER;
    }

    RenderedLoop loop_;
    fs::path path_;
    Loaded file_;
};

// Format 1 at 960 ticks a quarter; the conductor carries the tempo, 4/4 and
// the minor key; every track ends on the tick where bar 25 would begin.
TEST_P(MidiFile, ConductorAndLoopLength) {
    smf_t* smf = file_.smf.get();
    EXPECT_EQ(smf->format, 1);
    EXPECT_EQ(smf->ppqn, 960);
    EXPECT_EQ(smf_get_length_pulses(smf), 24 * 4 * 960);
    for (int t = 1; t <= smf->number_of_tracks; ++t) {
        smf_event_t* last = smf_track_get_last_event(smf_get_track_by_number(smf, t));
        ASSERT_NE(last, nullptr);
        EXPECT_TRUE(smf_event_is_eot(last));
        EXPECT_EQ(last->time_pulses, 24 * 4 * 960) << "track " << t;
    }
    const smf_tempo_t* tempo = smf_get_tempo_by_pulses(smf, 0);
    ASSERT_NE(tempo, nullptr);
    EXPECT_EQ(tempo->microseconds_per_quarter_note, static_cast<int>(std::lround(60e6 / loop_.tempo)));
    EXPECT_EQ(tempo->numerator, 4);
    EXPECT_EQ(tempo->denominator, 4);
    const auto key = std::find_if(file_.conductor_meta.begin(), file_.conductor_meta.end(),
                                  [](const std::vector<uint8_t>& m) { return m[1] == 0x59; });
    ASSERT_NE(key, file_.conductor_meta.end());
    EXPECT_EQ(static_cast<int8_t>((*key)[3]), minor_key_fifths(key_tonic(loop_.transpose)));
    EXPECT_EQ((*key)[4], 1);  // minor
    EXPECT_TRUE(file_.well_formed);
}

// One named track per instrument; the drums on channel 10, every pitched
// instrument on a channel of its own with its program.
TEST_P(MidiFile, TracksAndChannels) {
    std::map<uint8_t, std::string> owner;  // channel -> track name
    for (const auto& [track, channels] : file_.track_channels) {
        ASSERT_EQ(channels.size(), 1u) << file_.track_names[track];
        const uint8_t channel = *channels.begin();
        EXPECT_FALSE(file_.track_names[track].empty());
        if (channel == DRUM_CHANNEL) {
            EXPECT_EQ(file_.track_programs.count(track), 0u);
            continue;
        }
        EXPECT_EQ(file_.track_programs.count(track), 1u) << file_.track_names[track];
        // Only one instrument's tracks (one per stem) share a channel.
        const std::string name = file_.track_names[track].substr(0, file_.track_names[track].find(" ("));
        if (owner.count(channel) != 0) {
            EXPECT_EQ(owner[channel], name);
        }
        owner[channel] = name;
    }
}

// Each drum note's tick, read back as time, lands within a tick of the frame
// its hit is placed at; each pitched note plays the note its placement
// played, from its start.
TEST_P(MidiFile, NotesLineUpWithTheLoop) {
    const double tick_frames = frames_per_tick();
    const float rate = GetParam().rate;
    size_t drums = 0;
    for (const Note& n : loop_.notes) {
        const uint8_t channel = midi_voice(n.instrument).channel;
        const uint8_t key = midi_key(n);
        if (channel != DRUM_CHANNEL) {
            ASSERT_TRUE(n.note.has_value());
            EXPECT_EQ(key, static_cast<uint8_t>(std::lround(*n.note)));
        }
        drums += channel == DRUM_CHANNEL;
        const bool found = std::any_of(file_.note_ons.begin(), file_.note_ons.end(), [&](const Loaded::NoteOn& m) {
            return m.channel == channel && m.key == key &&
                   std::abs(m.seconds * rate - static_cast<double>(n.start)) <= tick_frames;
        });
        EXPECT_TRUE(found) << INSTRUMENT_NAMES[static_cast<size_t>(n.instrument)] << " at frame " << n.start;
    }
    EXPECT_GT(drums, 100u);
    // And nothing in the file that the loop does not play.
    for (const Loaded::NoteOn& m : file_.note_ons) {
        const bool found = std::any_of(loop_.notes.begin(), loop_.notes.end(), [&](const Note& n) {
            return midi_voice(n.instrument).channel == m.channel && midi_key(n) == m.key &&
                   std::abs(m.seconds * rate - static_cast<double>(n.start)) <= tick_frames;
        });
        EXPECT_TRUE(found) << "key " << int(m.key) << " on channel " << int(m.channel) << " at tick " << m.tick;
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, MidiFile,
                         ::testing::Values(Case{0, 1, 48000.0f}, Case{3, 21, 44100.0f}, Case{2, 9999, 8000.0f},
                                           Case{6, 42, 32000.0f}, Case{5, 4321, 22050.0f}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(STYLES[info.param.style].text_id) + "_beat" +
                                    std::to_string(info.param.beat);
                         });

TEST(GeneralMidi, VelocitiesKeysAndSignatures) {
    EXPECT_EQ(midi_velocity(1.0f), 127);
    EXPECT_EQ(midi_velocity(1.06f), 127);
    EXPECT_EQ(midi_velocity(0.25f), 64);  // 127 x 0.5 = 63.5, rounded up
    EXPECT_EQ(midi_velocity(0.0f), 1);
    EXPECT_EQ(midi_velocity(std::nanf("")), 1);
    const auto timp = [](float note) {
        return midi_key({.start = 0, .length = 1, .note = note, .instrument = Instrument::timp});
    };
    EXPECT_EQ(timp(53.6f), 50);  // high tom
    EXPECT_EQ(timp(46.5f), 47);
    EXPECT_EQ(timp(30.0f), 41);
    EXPECT_EQ(midi_key({.start = 0, .length = 1, .instrument = Instrument::shk}), 82);
    EXPECT_EQ(midi_key({.start = 0, .length = 1, .note = 63.94f, .instrument = Instrument::ooh}), 64);
    EXPECT_EQ(minor_key_fifths(key_tonic(0)), 1);   // E minor
    EXPECT_EQ(minor_key_fifths(key_tonic(7)), 2);   // B minor
    EXPECT_EQ(minor_key_fifths(key_tonic(4)), -7);  // Ab minor, as the key text spells it
    EXPECT_EQ(minor_key_fifths(key_tonic(-3)), 4);  // C# minor
}

TEST(MidiFileWrite, UnwritablePathThrows) {
    const RenderedLoop loop = make(builtin_bank(), 0, 1, std::nullopt, 8000.0f, Finish::no, Notes::yes);
    EXPECT_THROW(write_midi("/nonexistent-folder/beat.mid", loop, 8000.0f, "x"), WriteError);
}

}  // namespace
