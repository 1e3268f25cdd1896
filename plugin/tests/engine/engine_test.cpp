#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "engine.hpp"
#include "support.hpp"

namespace kp = korva::plugin;
using kp::test::make_loop;
using kp::test::Outputs;

namespace {

constexpr auto IDLE = std::chrono::seconds(30);

class Engine : public ::testing::Test {
protected:
    Engine() : params(std::make_shared<kp::BeatParams>()), worker(recorder.renderer()) {
        // Started before any block runs: a stopped worker refuses posts, and the engine repeats a
        // refused one only after its countdown.
        worker.start();
        plugin = std::make_unique<kp::PlaybackEngine>(params, worker);
    }
    // The engine goes first because it was built on the worker; the recorder, declared before
    // both, is destroyed after them.
    ~Engine() override {
        plugin.reset();
        worker.stop();
    }

    // initialize clears the last request, so the first block after setup posts one.
    void setup(float rate) {
        plugin->initialize(rate);
        plugin->reset();
    }

    // Runs a block of `samples` with the given transport and notes.
    kp::ProcessStatus run(Outputs& out, kp::Transport transport = {}, std::span<const kp::NoteEvent> notes = {},
                          bool with_aux = true) {
        // Cleared so that an output the engine leaves alone reads as zero and not as the previous
        // block's audio.
        out.clear();
        kp::ProcessBlock block = out.block(with_aux);
        block.transport = transport;
        block.notes = notes;
        return plugin->process(block);
    }
    // Moves requests, hand-over, notes and position along without audio time: neither the
    // countdown nor the fade advances.
    kp::ProcessStatus run_empty(kp::Transport transport = {}, std::span<const kp::NoteEvent> notes = {}) {
        kp::ProcessBlock block;  // 0 samples, no buffers at all
        block.transport = transport;
        block.notes = notes;
        return plugin->process(block);
    }

    // Requests the current key and hands a loop for it to the engine.
    const kp::PreparedLoop* install(uint64_t frames) {
        // Posts just when the countdown is at 0, so install belongs right after setup.
        run_empty();
        // Lets the worker finish this request first, so that nothing it does to the slot can
        // follow the publish below.
        EXPECT_TRUE(worker.wait_idle(IDLE));
        auto loop = make_loop(plugin->last_request(), frames);
        // Kept before the move gives the loop away; it serves to identify the loop and does not
        // own it.
        const kp::PreparedLoop* raw = loop.get();
        kp::publish(*plugin->loop_slot(), std::move(loop));
        run_empty();
        EXPECT_EQ(plugin->current_loop(), raw);
        return raw;
    }

    // The mix of a make_loop loop at frame p, all gains 1, with a fade level.
    static float expected_left(uint64_t p, float fade, std::array<float, 4> gains = {1, 1, 1, 1}) {
        float mix = 0.0f;
        for (size_t k = 0; k < 4; ++k) {
            // Stem k holds k + 1 plus frame / 4096 on the left, and the negative on the right. The
            // divisor is a power of two, so the fraction is exact: at frame 250 the first stem
            // gives 1.06103515625.
            const float v = static_cast<float>(k + 1) + static_cast<float>(p) / 4096.0f;
            // Float rounding depends on the order of operations, so gain times fade is formed
            // first and the stems are added in ascending order; the tests compare for equality.
            mix += v * (gains[k] * fade);
        }
        return mix;
    }

    kp::test::Recorder recorder;
    std::shared_ptr<kp::BeatParams> params;
    kp::GenerationWorker worker;
    std::unique_ptr<kp::PlaybackEngine> plugin;
};

const kp::NoteEvent NOTE_ON{kp::NoteEventKind::note_on};
const kp::NoteEvent NOTE_OFF{kp::NoteEventKind::note_off};
const kp::NoteEvent OTHER{kp::NoteEventKind::other};

}  // namespace

TEST_F(Engine, ConstructionState) {
    EXPECT_EQ(plugin->sample_rate(), 44100.0f);
    // The all-zero key stands for no request yet. The first real key differs from it, having beat
    // 1 and a nonzero rate.
    EXPECT_EQ(plugin->last_request(), (kp::LoopKey{0, 0, 0.0f, 0.0f}));
    EXPECT_EQ(plugin->request_countdown(), 0u);
    EXPECT_EQ(plugin->current_loop(), nullptr);
    EXPECT_EQ(plugin->fade(), 0.0f);
}

TEST_F(Engine, FirstBlockPostsOnceAndASecondChangeWaitsForTheCountdown) {
    setup(48000.0f);
    Outputs out(512);
    run(out);
    EXPECT_EQ(plugin->last_request(), (kp::LoopKey{0, 1, 0.0f, 48000.0f}));
    EXPECT_EQ(plugin->request_countdown(), 12000u);
    ASSERT_TRUE(worker.wait_idle(IDLE));  // else the worker may skip it as superseded
    params->at(kp::ParamIndex::beat).set_plain(5.0f);
    for (int b = 1; b <= 23; ++b) {
        if (b == 10) params->at(kp::ParamIndex::beat).set_plain(9.0f);  // the value current when the countdown runs out wins
        run(out);
        ASSERT_EQ(plugin->last_request().beat, 1u) << "block " << b;
    }
    run(out);  // the 24th block after the one that posted
    EXPECT_EQ(plugin->last_request().beat, 9u);
    ASSERT_TRUE(worker.wait_idle(IDLE));
    const auto keys = recorder.keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].beat, 1u);
    EXPECT_EQ(keys[1].beat, 9u);
    // Unchanged settings post nothing more.
    for (int b = 0; b < 50; ++b) run(out);
    ASSERT_TRUE(worker.wait_idle(IDLE));
    EXPECT_EQ(recorder.keys().size(), 2u);
}

TEST_F(Engine, HostTempoInTheKey) {
    // A tempo the key cannot use becomes 0, the same as no host tempo. 1e300 is finite as a double
    // but beyond the range of a float.
    const struct {
        std::optional<double> tempo;
        float key;
    } cases[] = {
        {std::nullopt, 0.0f},
        {120.5, 120.5f},
        {std::numeric_limits<double>::quiet_NaN(), 0.0f},
        {std::numeric_limits<double>::infinity(), 0.0f},
        {-120.0, 0.0f},
        {0.0, 0.0f},
        {1e300, 0.0f},
    };
    setup(44100.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tempo ? *c.tempo : -1.0);
        plugin->initialize(44100.0f);  // forces a request
        // 11025 samples are a quarter second at this rate, enough to use up the countdown left by
        // the previous case, so each case posts within its single block.
        Outputs out(11025);
        run(out, kp::Transport{false, c.tempo, std::nullopt});
        EXPECT_EQ(plugin->last_request().tempo, c.key);
        EXPECT_EQ(plugin->last_request().beat, 1u);
    }
}

TEST_F(Engine, NaNTempoDoesNotRequestForever) {
    setup(44100.0f);
    Outputs out(4096);
    // NaN differs from itself, so a key holding it would look changed at each check. These 81920
    // samples leave room for seven posts; one is expected.
    const kp::Transport nan_tempo{true, std::numeric_limits<double>::quiet_NaN(), 0};
    for (int b = 0; b < 20; ++b) run(out, nan_tempo);  // well over a second of audio
    ASSERT_TRUE(worker.wait_idle(IDLE));
    EXPECT_EQ(recorder.keys().size(), 1u);
}

TEST_F(Engine, InitializeForcesANewRequestAndKeepsTheLoop) {
    setup(44100.0f);
    const kp::PreparedLoop* loop = install(1000);
    Outputs out(11025);
    run(out);  // let the countdown run out
    plugin->initialize(std::numeric_limits<float>::quiet_NaN());  // an unusable rate is ignored
    EXPECT_EQ(plugin->sample_rate(), 44100.0f);
    // Cleared although the rate was refused, so the next block posts the same key a second time.
    EXPECT_EQ(plugin->last_request(), (kp::LoopKey{}));
    EXPECT_EQ(plugin->current_loop(), loop);
    run(out);
    EXPECT_EQ(plugin->last_request(), (kp::LoopKey{0, 1, 0.0f, 44100.0f}));
    ASSERT_TRUE(worker.wait_idle(IDLE));
    EXPECT_EQ(recorder.keys().size(), 2u);
    // The loop for that key is already playing: nothing to take over.
    EXPECT_EQ(plugin->current_loop(), loop);
}

TEST(EngineRequests, ARefusedPostIsRepeatedOnceTheCountdownAllows) {
    kp::test::Recorder recorder;
    kp::GenerationWorker worker(recorder.renderer());  // not started: every post is refused
    kp::PlaybackEngine plugin(std::make_shared<kp::BeatParams>(), worker);
    plugin.initialize(44100.0f);
    Outputs out(512);
    kp::ProcessBlock block = out.block();
    plugin.process(block);
    // A refused post is not recorded as requested, yet it starts the countdown, so the engine does
    // not retry on each block.
    EXPECT_EQ(plugin.last_request(), (kp::LoopKey{}));
    EXPECT_EQ(plugin.request_countdown(), 11025u);
    worker.start();
    int blocks = 0;
    while (plugin.last_request() == kp::LoopKey{} && blocks < 100) {
        plugin.process(block);
        ++blocks;
    }
    EXPECT_EQ(blocks, 22);  // 11025 samples of countdown in 512-sample blocks
    EXPECT_EQ(plugin.last_request(), (kp::LoopKey{0, 1, 0.0f, 44100.0f}));
    ASSERT_TRUE(worker.wait_idle(IDLE));
    EXPECT_EQ(recorder.keys().size(), 1u);
    worker.stop();
}

TEST_F(Engine, HandOverTakesOnlyTheLoopOfTheNewestRequest) {
    setup(44100.0f);
    run_empty();
    const kp::LoopKey newest = plugin->last_request();
    kp::LoopSlot& slot = *plugin->loop_slot();

    kp::publish(slot, make_loop(kp::LoopKey{0, 2, 0.0f, 44100.0f}, 100));  // an older request's loop
    run_empty();
    EXPECT_EQ(plugin->current_loop(), nullptr);

    auto first = make_loop(newest, 100);
    const kp::PreparedLoop* first_raw = first.get();
    kp::publish(slot, std::move(first));
    Outputs out(64);
    run(out, {}, std::span(&NOTE_ON, 1));
    EXPECT_EQ(plugin->current_loop(), first_raw);
    EXPECT_EQ(slot.loop, nullptr);  // received the empty current_loop

    // A second loop for the same key is left where it is, a spare: never
    // played, for the worker to fill again or free.
    kp::publish(slot, make_loop(newest, 100));
    run(out);
    EXPECT_EQ(plugin->current_loop(), first_raw);
    EXPECT_NE(slot.loop, nullptr);
    EXPECT_TRUE(slot.released);

    // A newer request: its loop replaces the playing one, which goes back into
    // the slot for the worker to free; the new loop fades in from silence.
    params->at(kp::ParamIndex::beat).set_plain(3.0f);
    Outputs wait(11025);
    run(wait);
    EXPECT_EQ(plugin->fade(), 1.0f);
    ASSERT_EQ(plugin->last_request().beat, 3u);
    auto third = make_loop(plugin->last_request(), 100);
    const kp::PreparedLoop* third_raw = third.get();
    kp::publish(slot, std::move(third));
    run_empty();
    EXPECT_EQ(plugin->current_loop(), third_raw);
    EXPECT_EQ(slot.loop.get(), first_raw);
    EXPECT_EQ(plugin->fade(), 0.0f);
}

TEST_F(Engine, BusySlotIsRetriedOnTheNextBlock) {
    setup(44100.0f);
    run_empty();
    kp::LoopSlot& slot = *plugin->loop_slot();
    kp::publish(slot, make_loop(plugin->last_request(), 100));
    std::atomic<bool> locked{false}, done{false};
    // The lock has to be held by another thread: trying a std::mutex that the calling thread
    // already owns is undefined.
    std::thread holder([&] {
        std::lock_guard<std::mutex> lock(slot.mutex);
        locked = true;
        while (!done) std::this_thread::yield();
    });
    while (!locked) std::this_thread::yield();
    // The holder lets go only after done is set below, so an engine that blocked on the mutex
    // would hang the test here.
    run_empty();  // must not wait
    EXPECT_EQ(plugin->current_loop(), nullptr);
    done = true;
    holder.join();
    run_empty();
    EXPECT_NE(plugin->current_loop(), nullptr);
}

TEST_F(Engine, FadeInReachesFullLevelAfter221SamplesAt44100) {
    setup(44100.0f);
    install(1000);
    Outputs out(300);
    run(out, {}, std::span(&NOTE_ON, 1));
    // 5 ms at 44100 Hz are 220.5 samples, so the step is 1 / 220.5.
    const float step = 1.0f / (44100.0f * 0.005f);
    EXPECT_EQ(step, 0.0045351475f);
    float fade = 0.0f;
    for (size_t i = 0; i < 300; ++i) {
        // The fade rises before the sample is scaled, so the first sample already sounds at one
        // step and not at zero.
        fade = std::min(fade + step, 1.0f);
        ASSERT_EQ(out.main(0, i), expected_left(i, fade)) << i;
        ASSERT_EQ(out.main(1, i), -expected_left(i, fade)) << i;
    }
    // Index 219 is the 220th step, at about 220 / 220.5 = 0.998; the 221st would pass 1 and is
    // clamped.
    EXPECT_LT(out.main(0, 219), expected_left(219, 1.0f));
    EXPECT_EQ(out.main(0, 220), expected_left(220, 1.0f));
    EXPECT_EQ(plugin->position(), 300u);
    // Each stem on its own output.
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(out.aux(k, 0, 250), static_cast<float>(k + 1) + 250.0f / 4096.0f);
}

TEST_F(Engine, NotesGateThePlaybackAndRestartIt) {
    setup(44100.0f);
    // Long enough that no position in this test wraps.
    install(10000);
    Outputs out(500);
    // Two notes on and one off leave one held; the event of kind other does not count.
    const kp::NoteEvent on_on_off[] = {NOTE_ON, OTHER, NOTE_ON, NOTE_OFF};
    run(out, {}, on_on_off);
    EXPECT_EQ(plugin->held_notes(), 1u);
    EXPECT_EQ(plugin->position(), 500u);
    EXPECT_NE(out.main(0, 499), 0.0f);

    // An overlapping note does not restart; releasing all fades out over 5 ms.
    const kp::NoteEvent on[] = {NOTE_ON};
    run(out, {}, on);
    EXPECT_EQ(plugin->position(), 1000u);
    // Two notes are held by now, so the third release is one too many.
    const kp::NoteEvent off_off_off[] = {NOTE_OFF, NOTE_OFF, NOTE_OFF};
    run(out, {}, off_off_off);
    EXPECT_EQ(plugin->held_notes(), 0u);  // never below zero
    const float step = 1.0f / (44100.0f * 0.005f);
    float fade = 1.0f;
    uint64_t sounding = 0;
    for (size_t i = 0; i < 500; ++i) {
        // After 220 steps about 0.002 is left, and the 221st reaches 0. That gives 220 sounding
        // samples and a position frozen at 1220.
        fade = std::max(fade - step, 0.0f);
        if (fade > 0.0f) {
            ASSERT_EQ(out.main(0, i), expected_left(1000 + i, fade)) << i;
            ++sounding;
        } else {
            ASSERT_EQ(out.main(0, i), 0.0f) << i;
            ASSERT_EQ(out.aux(0, 0, i), 0.0f) << i;
        }
    }
    EXPECT_EQ(sounding, 220u);
    EXPECT_EQ(plugin->position(), 1000u + sounding);  // advanced during the fade, then frozen
    run(out);
    EXPECT_EQ(plugin->position(), 1000u + sounding);

    // The next first note restarts from frame 0.
    run(out, {}, on);
    // A restart begins a new fade as well: frame 0 is heard at one step, not at full level.
    EXPECT_EQ(out.main(0, 0), expected_left(0, step));
    EXPECT_EQ(plugin->position(), 500u);
}

TEST_F(Engine, TransportPositionModuloTheLoop) {
    setup(44100.0f);
    install(1000);
    Outputs out(4);
    // The remainder must not be negative: -1001 leaves -1, which becomes 999. The lowest int64
    // ends in 808 and gives 1000 - 808 = 192, the highest ends in 807.
    const struct {
        int64_t host;
        uint64_t first;
    } cases[] = {{-1, 999}, {2500, 500}, {0, 0}, {1000, 0}, {-1000, 0}, {-1001, 999},
                 {std::numeric_limits<int64_t>::min(), 1000 - 808}, {std::numeric_limits<int64_t>::max(), 807}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        plugin->reset();
        // Fade in fully first, so the sample values show the frame alone.
        Outputs warm(300);
        // 300 samples exceed the 221 that the fade needs.
        run(warm, kp::Transport{true, 120.0, 0});
        run(out, kp::Transport{true, 120.0, c.host});
        EXPECT_EQ(out.main(0, 0), expected_left(c.first, 1.0f));
        EXPECT_EQ(out.main(0, 1), expected_left((c.first + 1) % 1000, 1.0f));  // wraps within the block
    }
    // Playing without a position continues where the loop stands.
    const uint64_t at = plugin->position();
    run(out, kp::Transport{true, 120.0, std::nullopt});
    EXPECT_EQ(out.main(0, 0), expected_left(at % 1000, 1.0f));
}

TEST_F(Engine, WhilePlayingNotesCountButTheHostPositions) {
    setup(44100.0f);
    install(1000);
    Outputs out(10);
    const kp::NoteEvent on[] = {NOTE_ON};
    // The note is counted but does not restart the loop: 300 plus 10 samples gives 310, not 10.
    run(out, kp::Transport{true, std::nullopt, 300}, on);
    EXPECT_EQ(plugin->held_notes(), 1u);
    EXPECT_EQ(plugin->position(), 310u);
    const kp::NoteEvent off[] = {NOTE_OFF};
    run(out, kp::Transport{true, std::nullopt, 700}, off);
    EXPECT_EQ(plugin->held_notes(), 0u);
    EXPECT_EQ(plugin->position(), 710u);
    EXPECT_NE(out.main(0, 9), 0.0f);  // still sounding: the transport plays
}

TEST_F(Engine, EmptyBlockDoesEverythingButWrite) {
    setup(44100.0f);
    run_empty();  // posts with the countdown at 0
    EXPECT_EQ(plugin->last_request(), (kp::LoopKey{0, 1, 0.0f, 44100.0f}));
    EXPECT_EQ(plugin->request_countdown(), 11025u);
    kp::publish(*plugin->loop_slot(), make_loop(plugin->last_request(), 1000));
    const kp::NoteEvent on[] = {NOTE_ON};
    EXPECT_EQ(run_empty(kp::Transport{true, std::nullopt, 1234}, on), kp::ProcessStatus::keep_alive);
    EXPECT_NE(plugin->current_loop(), nullptr);
    EXPECT_EQ(plugin->held_notes(), 1u);
    // 1234 modulo 1000 frames; with no samples to play, nothing is added.
    EXPECT_EQ(plugin->position(), 234u);
    EXPECT_EQ(plugin->fade(), 0.0f);
    EXPECT_EQ(plugin->request_countdown(), 11025u);  // counts nothing down
}

TEST_F(Engine, AZeroGainSilencesOnlyItsStem) {
    setup(44100.0f);
    install(100000);
    Outputs out(2000);
    run(out, kp::Transport{true, std::nullopt, 0});
    params->at(kp::ParamIndex::bass).set_plain(0.0f);
    run(out, kp::Transport{true, std::nullopt, 2000});
    for (size_t i = 0; i < 2000; ++i) {
        const uint64_t p = 2000 + i;
        const float bass = out.aux(1, 0, i);
        if (i < 881) {
            ASSERT_GT(bass, 0.0f) << i;
        } else {
            ASSERT_EQ(bass, 0.0f) << i;
            ASSERT_EQ(out.aux(1, 1, i), 0.0f) << i;
            ASSERT_EQ(out.main(0, i), expected_left(p, 1.0f, {1, 0, 1, 1})) << i;
        }
        for (size_t k : {0, 2, 3}) ASSERT_EQ(out.aux(k, 0, i), static_cast<float>(k + 1) + static_cast<float>(p) / 4096.0f);
    }
}

// A loop of the quietest normal values, of both signs: the gains ramping to
// and from silence, and the fades, take them below FLT_MIN, and so do the
// sums where the stems' signs differ. None of that may reach an output.
TEST_F(Engine, NoSubnormalSampleWhileGainsRampToAndFromSilence) {
    setup(44100.0f);
    run_empty();
    ASSERT_TRUE(worker.wait_idle(IDLE));
    auto quiet = make_loop(plugin->last_request(), 4096);
    for (size_t k = 0; k < 4; ++k)
        for (uint64_t p = 0; p < 4096; ++p) {
            const float v = FLT_MIN * (1.0f + static_cast<float>((p + 3 * k) % 8) / 4.0f);
            quiet->stems[k][2 * p] = (p + k) % 2 != 0 ? -v : v;
            quiet->stems[k][2 * p + 1] = (p / 2 + k) % 2 != 0 ? -v : v;
        }
    kp::publish(*plugin->loop_slot(), std::move(quiet));

    Outputs out(1500);
    size_t sounding = 0;
    auto check = [&](const char* stage) {
        for (size_t ch = 0; ch < out.data.size(); ++ch)
            for (size_t i = 0; i < out.samples; ++i) {
                const float x = out.data[ch][i];
                ASSERT_TRUE(x == 0.0f || std::fabs(x) >= FLT_MIN) << stage << ", channel " << ch << ", sample " << i;
                if (x != 0.0f) ++sounding;
            }
    };
    const auto gains = params->gains();
    run(out, {}, std::span(&NOTE_ON, 1));
    check("fade in");
    for (kp::Param* g : gains) g->set_plain(0.0f);
    run(out);
    check("gains to silence");
    for (kp::Param* g : gains) g->set_plain(1.0f);
    run(out);
    check("gains from silence");
    run(out, {}, std::span(&NOTE_OFF, 1));
    check("fade out");
    EXPECT_GT(sounding, 4u * 1500u);  // the loop did sound
}

TEST_F(Engine, StereoOnlyLayoutKeepsTheMix) {
    setup(48000.0f);
    install(5000);
    Outputs with_stems(700), stereo(700);
    run(with_stems, kp::Transport{true, 90.0, 100});
    // Puts the fade back to its start; with the same host position, both passes then play the same
    // frames at the same levels.
    plugin->reset();
    run(stereo, kp::Transport{true, 90.0, 100}, {}, false);
    EXPECT_EQ(with_stems.data[0], stereo.data[0]);
    EXPECT_EQ(with_stems.data[1], stereo.data[1]);
    // Channels 0 and 1 are the main pair, 2 to 9 the four stem pairs.
    for (size_t ch = 2; ch < 10; ++ch) EXPECT_EQ(stereo.data[ch], std::vector<float>(700, 0.0f));
}

TEST_F(Engine, BrokenAuxBusesAreSkipped) {
    setup(44100.0f);
    install(1000);
    Outputs out(300);
    // data[4] is the left channel of Bass. It is valid, yet it must stay silent too: one null
    // channel rules out the whole bus.
    std::array<float*, 2> half_null{out.data[4].data(), nullptr};
    const kp::OutputBus aux[] = {
        kp::OutputBus{out.pointers[1].data(), 1},  // Drums: one channel only
        kp::OutputBus{half_null.data(), 2},        // Bass: a null channel
        out.buses[3],                              // Music: fine; Voice: missing
    };
    kp::ProcessBlock block = out.block(false);
    block.aux = aux;
    block.transport = kp::Transport{true, std::nullopt, 0};
    plugin->process(block);
    // Index 299 lies past the fade-in, so a bus that works shows the plain stem value and a
    // skipped one stays at 0.
    EXPECT_EQ(out.aux(0, 0, 299), 0.0f);
    EXPECT_EQ(out.aux(1, 0, 299), 0.0f);
    EXPECT_EQ(out.aux(2, 0, 299), 3.0f + 299.0f / 4096.0f);
    EXPECT_EQ(out.aux(3, 0, 299), 0.0f);
    EXPECT_EQ(out.main(0, 299), expected_left(299, 1.0f));
}

TEST_F(Engine, SilenceUntilTheFirstLoop) {
    setup(44100.0f);
    Outputs out(256);
    // Filled with 0.5 to tell silence that was written from a buffer that was not touched.
    for (auto& ch : out.data) ch.assign(256, 0.5f);
    kp::ProcessBlock block = out.block();
    block.transport = kp::Transport{true, 120.0, 0};
    EXPECT_EQ(plugin->process(block), kp::ProcessStatus::keep_alive);
    EXPECT_EQ(out.data[0], std::vector<float>(256, 0.0f));
    EXPECT_EQ(out.data[2], std::vector<float>(256, 0.5f));  // aux not written
}

TEST(HostPosition, DerivedFromWhatTheHostReports) {
    // A sample position wins over the other sources, then seconds (1.5 * 48000 = 72000), then
    // beats with a tempo: 2 beats at 120 bpm last one second, or 48000 samples.
    EXPECT_EQ(kp::host_position(5, 1.0, 2.0, 120.0, 48000.0), 5);
    EXPECT_EQ(kp::host_position(std::nullopt, 1.5, 2.0, 120.0, 48000.0), 72000);
    // Half a sample before zero gives -1, where truncation would give 0.
    EXPECT_EQ(kp::host_position(std::nullopt, -0.5 / 48000.0, std::nullopt, std::nullopt, 48000.0), -1);
    EXPECT_EQ(kp::host_position(std::nullopt, std::nullopt, 2.0, 120.0, 48000.0), 48000);
    EXPECT_EQ(kp::host_position(std::nullopt, std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt,
                                48000.0),
              0);
    // Too large for int64, so it is held at the maximum; converting such a double directly is
    // undefined.
    EXPECT_EQ(kp::host_position(std::nullopt, 1e300, std::nullopt, std::nullopt, 48000.0),
              std::numeric_limits<int64_t>::max());
    // Beats cannot be turned into time without a tempo, so there is no position.
    EXPECT_EQ(kp::host_position(std::nullopt, std::nullopt, 2.0, std::nullopt, 48000.0), std::nullopt);
}
