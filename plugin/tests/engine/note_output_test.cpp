// The note output: the loop's notes, read in General MIDI, sent in step with
// what the engine plays, and every note-on ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "engine.hpp"
#include "korva/general_midi.hpp"
#include "note_output.hpp"
#include "support.hpp"

namespace kp = korva::plugin;
using korva::Instrument;
using korva::NoteRecord;

namespace {

constexpr auto IDLE = std::chrono::seconds(30);
constexpr uint64_t FRAMES = 1000;

// A stand-in for make: silent stems of FRAMES frames with test_notes, so the
// notes travel through the generation job as the real ones do.
kp::RenderedStems stand_in_make(uint64_t, uint32_t, std::optional<float>, float, std::optional<korva::MinorKey>,
                                const korva::PieceRunner&) {
    kp::RenderedStems r;
    for (auto& stem : r.stems) stem.assign(2 * FRAMES, 0.0f);
    r.frames = FRAMES;
    r.notes = kp::test::test_notes(FRAMES);
    return r;
}

// A note as heard: on or off, channel, key, and the absolute sample.
struct Heard {
    uint64_t sample;
    bool on;
    uint8_t channel, key, velocity;
    friend bool operator==(const Heard&, const Heard&) = default;
};
std::ostream& operator<<(std::ostream& os, const Heard& h) {
    return os << (h.on ? "on " : "off ") << int(h.channel) << "/" << int(h.key) << " @" << h.sample;
}

class Sink final : public kp::NoteSink {
public:
    void send(const kp::NoteOut& n) override {
        EXPECT_LT(n.sample_offset, std::max<uint64_t>(block_samples, 1)) << "offset outside the block";
        heard.push_back({block_start + n.sample_offset, n.on, n.channel, n.key, n.velocity});
    }
    uint64_t block_start = 0;
    uint64_t block_samples = 0;
    std::vector<Heard> heard;
};

const Heard KICK_ON{0, true, korva::DRUM_CHANNEL, 36, 64};  // velocity 127 x sqrt(0.25)
const Heard KICK_OFF{0, false, korva::DRUM_CHANNEL, 36, 0};
const Heard PIANO_ON{0, true, 0, 60, 127};
const Heard PIANO_OFF{0, false, 0, 60, 0};
Heard at(Heard h, uint64_t sample) {
    h.sample = sample;
    return h;
}

class NoteOutput : public ::testing::Test {
protected:
    NoteOutput() : params(std::make_shared<kp::BeatParams>()), worker(recorder.renderer()) {
        worker.start();
        engine = std::make_unique<kp::PlaybackEngine>(params, worker);
        engine->initialize(44100.0f);
        engine->reset();
    }
    ~NoteOutput() override {
        engine.reset();
        worker.stop();
    }

    // Requests the current key and hands the stand-in's loop for it over.
    const kp::PreparedLoop* install() {
        run(0);
        EXPECT_TRUE(worker.wait_idle(IDLE));
        auto loop = kp::prepare_loop(engine->last_request(), &stand_in_make);
        const kp::PreparedLoop* raw = loop.get();
        kp::publish(*engine->loop_slot(), std::move(loop));
        return raw;
    }

    // One block of `samples` at absolute sample `start` of the test's timeline.
    void run(uint64_t samples, kp::Transport transport = {}, std::span<const kp::NoteEvent> notes = {},
             bool with_sink = true) {
        kp::test::Outputs out(std::max<uint64_t>(samples, 1));
        kp::ProcessBlock block = out.block();
        block.samples = samples;
        block.transport = transport;
        block.notes = notes;
        sink.block_start = now;
        sink.block_samples = samples;
        if (with_sink) block.note_out = &sink;
        engine->process(block);
        now += samples;
    }
    // Blocks of `block` samples from host position `now` on, `total` samples in all.
    void play(uint64_t total, uint64_t block) {
        for (uint64_t end = now + total; now < end;) {
            const uint64_t n = std::min(block, end - now);
            run(n, {true, 120.0, static_cast<int64_t>(now)});
        }
    }

    kp::test::Recorder recorder;
    std::shared_ptr<kp::BeatParams> params;
    kp::GenerationWorker worker;
    std::unique_ptr<kp::PlaybackEngine> engine;
    Sink sink;
    uint64_t now = 0;
};

const kp::NoteEvent KEY_DOWN{kp::NoteEventKind::note_on};
const kp::NoteEvent KEY_UP{kp::NoteEventKind::note_off};

}  // namespace

TEST(LoopNoteEvents, OneKeyOfAChannelSoundsOnceAtATime) {
    NoteRecord notes = kp::test::test_notes(FRAMES);
    // Two choir layers struck together become one, the longer and louder; a
    // piano note struck while the same key sounds ends the earlier one.
    notes.push_back({200, 40, 64.0f, 0.25f, 0.0f, Instrument::ooh, korva::VOICE});
    notes.push_back({200, 60, 64.2f, 1.0f, 0.0f, Instrument::ooh, korva::VOICE});
    notes.push_back({300, 200, 62.0f, 1.0f, 0.0f, Instrument::piano, korva::MUSIC});
    notes.push_back({400, 50, 61.6f, 1.0f, 0.0f, Instrument::piano, korva::MUSIC});
    std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    const uint8_t choir = korva::midi_voice(Instrument::ooh).channel;
    const std::vector<kp::LoopNoteEvent> expected = {
        {0, false, 0, 60, 0},  // the piano note that ends with the loop
        {100, true, 9, 36, 64},     {150, false, 9, 36, 0},  {200, true, choir, 64, 127},
        {260, false, choir, 64, 0}, {300, true, 0, 62, 127}, {400, false, 0, 62, 0},
        {400, true, 0, 62, 127},    {450, false, 0, 62, 0},  {900, true, 0, 60, 127},
    };
    const std::vector<kp::LoopNoteEvent> got = kp::loop_note_events(notes, FRAMES);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(
            std::tie(got[i].frame, got[i].on, got[i].channel, got[i].key, got[i].velocity),
            std::tie(expected[i].frame, expected[i].on, expected[i].channel, expected[i].key, expected[i].velocity));
    }
    // The same reading as the MIDI file's: one note-on per note it plays.
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const auto& e) { return e.on; }),
              static_cast<long>(korva::midi_notes(notes, FRAMES, [](uint64_t f) { return f; }).size()));
}

// Whatever the block size, the notes fall on the samples that play their
// frames, loop after loop, including blocks that wrap the loop more than once.
TEST_F(NoteOutput, TransportPlaybackSendsEachNoteAtItsSample) {
    const std::vector<Heard> expected = {
        at(KICK_ON, 100),  at(KICK_OFF, 150),  at(PIANO_ON, 900),  at(PIANO_OFF, 1000),
        at(KICK_ON, 1100), at(KICK_OFF, 1150), at(PIANO_ON, 1900), at(PIANO_OFF, 2000),
        at(KICK_ON, 2100), at(KICK_OFF, 2150), at(PIANO_ON, 2900), at(PIANO_OFF, 3000),
    };
    for (uint64_t block : {256u, 1u, 2500u, 1000u}) {
        SCOPED_TRACE(block);
        engine->reset();
        install();
        now = 0;
        sink.heard.clear();
        play(3001, block);
        EXPECT_EQ(sink.heard, expected);
    }
}

TEST_F(NoteOutput, HeldNotePlaybackAndTheLastKeyReleased) {
    install();
    run(0);
    now = 0;
    run(512, {}, std::span(&KEY_DOWN, 1));  // from the loop's first frame
    run(400);
    EXPECT_EQ(sink.heard, (std::vector<Heard>{at(KICK_ON, 100), at(KICK_OFF, 150), at(PIANO_ON, 900)}));
    sink.heard.clear();
    run(512, {}, std::span(&KEY_UP, 1));  // the sound fades out; the piano ends at once
    for (int i = 0; i < 4; ++i) run(512);
    EXPECT_EQ(sink.heard, std::vector<Heard>{at(PIANO_OFF, 912)});
}

TEST_F(NoteOutput, TransportStopEndsWhatSounds) {
    install();
    run(0);
    now = 1050;
    play(70, 70);  // the kick from 1100
    sink.heard.clear();
    run(256, {false, 120.0, 1120});
    run(256, {false, 120.0, 1120});
    EXPECT_EQ(sink.heard, std::vector<Heard>{at(KICK_OFF, 1120)});
}

TEST_F(NoteOutput, AJumpOrANewLoopEndsWhatSoundsFirst) {
    install();
    run(0);
    now = 850;
    play(100, 100);  // the piano from 900
    sink.heard.clear();
    // The host jumps back to 50: the piano ends at the block's first sample;
    // a note under way at the new place is not struck late, the next one is.
    now = 50;
    play(100, 100);
    EXPECT_EQ(sink.heard, (std::vector<Heard>{at(PIANO_OFF, 50), at(KICK_ON, 100)}));

    // Another loop takes over while the piano sounds: the piano ends first.
    params->at(kp::ParamIndex::beat).set_plain(2.0f);
    while (engine->last_request().beat != 2u) play(1000, 1000);
    play(800, 800);
    ASSERT_TRUE(worker.wait_idle(IDLE));
    kp::publish(*engine->loop_slot(), kp::prepare_loop(engine->last_request(), &stand_in_make));
    sink.heard.clear();
    const uint64_t taken = now;
    play(10, 10);
    EXPECT_EQ(engine->current_loop()->key.beat, 2u);
    EXPECT_EQ(sink.heard, std::vector<Heard>{at(PIANO_OFF, taken)});
}

TEST_F(NoteOutput, NothingWhileSilentAndTheSoundIsTheSameWithoutASink) {
    // No loop yet, then a loop but no key and a stopped transport: nothing.
    run(512, {true, 120.0, 0});
    install();
    for (int i = 0; i < 8; ++i) run(512);
    EXPECT_TRUE(sink.heard.empty());

    // The note output never touches the audio.
    auto render = [&](bool with_sink) {
        kp::test::Outputs out(512);
        std::vector<float> mix;
        for (int i = 0; i < 4; ++i) {
            kp::ProcessBlock block = out.block();
            block.transport = {true, 120.0, 512 * i};
            if (with_sink) block.note_out = &sink;
            sink.block_samples = 512;
            engine->process(block);
            mix.insert(mix.end(), out.data[0].begin(), out.data[0].end());
        }
        return mix;
    };
    engine->reset();
    const std::vector<float> with = render(true);
    EXPECT_FALSE(sink.heard.empty());
    engine->reset();
    EXPECT_EQ(render(false), with);
}
