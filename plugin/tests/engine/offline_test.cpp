// Offline processing: the block waits for the loop of its newest request, and
// the wait always ends, whatever becomes of the job or the worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine.hpp"
#include "support.hpp"

namespace kp = korva::plugin;
using kp::test::make_loop;
using kp::test::Outputs;

namespace {

constexpr float RATE = 8000.0f;  // a request every 2000 samples at most
constexpr size_t BLOCK = 256;
constexpr auto LIMIT = std::chrono::seconds(30);

// Loop lengths differ per beat number and key, so the outputs tell the loops apart.
uint64_t frames_for(uint32_t beat, uint8_t key = 0) { return 50 + beat + 20 * key; }

// Publishes a make_loop loop for every key, after `delay`.
kp::LoopRenderer slow_renderer(std::chrono::milliseconds delay) {
    return [delay](const kp::LoopKey& key, const kp::StopCheck&) {
        std::this_thread::sleep_for(delay);
        return make_loop(key, frames_for(key.beat, key.key));
    };
}

// Runs `work` on a thread of its own. A wait that never ends is broken by
// stopping the worker, so that a failing test reports instead of hanging.
class Background {
public:
    Background(kp::GenerationWorker& worker, std::function<void()> work)
        : worker_(worker), thread_([this, work = std::move(work)] {
              work();
              done_ = true;
          }) {}
    ~Background() {
        if (!finishes()) worker_.stop();
        thread_.join();
    }
    bool finishes(std::chrono::milliseconds limit = LIMIT) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done_;
    }

private:
    kp::GenerationWorker& worker_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// One instance at 8000 Hz whose blocks follow a playing transport from 0.
struct Player {
    explicit Player(kp::GenerationWorker& worker)
        : params(std::make_shared<kp::BeatParams>()), plugin(params, worker), out(BLOCK) {
        plugin.initialize(RATE);
        plugin.reset();
    }
    // One block; its main left channel is appended to `left`.
    void block(bool offline) {
        out.clear();
        kp::ProcessBlock b = out.block();
        b.transport = kp::Transport{true, std::nullopt, position};
        b.offline = offline;
        plugin.process(b);
        left.insert(left.end(), out.data[0].begin(), out.data[0].end());
        position += static_cast<int64_t>(BLOCK);
    }
    bool plays_newest() const {
        return plugin.current_loop() != nullptr && plugin.current_loop()->key == plugin.last_request();
    }

    std::shared_ptr<kp::BeatParams> params;
    kp::PlaybackEngine plugin;
    Outputs out;
    int64_t position = 0;
    std::vector<float> left;
};

// The main left channel of a make_loop loop taken over at sample `from`:
// played at the host position, faded in from silence.
void expect_loop_from(const std::vector<float>& left, size_t from, size_t to, uint32_t beat, uint8_t key = 0) {
    const float step = 1.0f / (RATE * 0.005f);
    const uint64_t frames = frames_for(beat, key);
    float fade = 0.0f;
    for (size_t g = from; g < to; ++g) {
        fade = std::min(fade + step, 1.0f);
        const uint64_t p = g % frames;
        float mix = 0.0f;
        for (size_t k = 0; k < 4; ++k)
            mix += (static_cast<float>(k + 1) + static_cast<float>(p) / 4096.0f) * (1.0f * fade);
        ASSERT_EQ(left[g], mix) << "beat " << beat << ", key " << int(key) << ", sample " << g;
    }
}

}  // namespace

// The first block already plays the loop; a change is heard from the block in
// which its request goes out (after the quarter-second countdown, counted in
// samples); and a slow generator changes nothing.
TEST(Offline, PlaysAsIfGenerationTookNoTime) {
    std::vector<std::vector<float>> runs;
    for (const auto delay : {std::chrono::milliseconds(0), std::chrono::milliseconds(40)}) {
        SCOPED_TRACE(delay.count());
        kp::GenerationWorker worker(slow_renderer(delay));
        worker.start();
        Player player(worker);
        for (int b = 0; b < 12; ++b) {
            if (b == 3) player.params->at(kp::ParamIndex::beat).set_plain(3.0f);  // inside the countdown of block 0's request
            player.block(true);
            ASSERT_TRUE(player.plays_newest()) << "block " << b;
            ASSERT_EQ(player.plugin.last_request().beat, b < 8 ? 1u : 3u) << "block " << b;
        }
        // Block 0 posted with a countdown of 2000 samples, which runs out in block 8.
        expect_loop_from(player.left, 0, 8 * BLOCK, 1);
        expect_loop_from(player.left, 8 * BLOCK, 12 * BLOCK, 3);
        runs.push_back(player.left);
        worker.stop();
    }
    EXPECT_EQ(runs[0], runs[1]);
}

// A change of Key asks for a loop as a change of Beat number does and is
// heard as exactly that loop; Auto after a key brings the beat's own back.
TEST(Offline, AKeyChangeIsHeardAsItsLoopAndAutoReturnsTheBeatsOwn) {
    kp::GenerationWorker worker(slow_renderer(std::chrono::milliseconds(0)));
    worker.start();
    Player player(worker);
    kp::Param& key = player.params->at(kp::ParamIndex::key);
    for (int b = 0; b < 24; ++b) {
        if (b == 3) key.set_plain(8.0f);  // G minor
        if (b == 9) key.set_default();    // Auto
        player.block(true);
        ASSERT_TRUE(player.plays_newest()) << "block " << b;
        ASSERT_EQ(player.plugin.last_request().key, b < 8 ? 0u : b < 16 ? 8u : 0u) << "block " << b;
    }
    // The countdowns of the requests in blocks 0 and 8 run out in blocks 8 and 16.
    expect_loop_from(player.left, 0, 8 * BLOCK, 1);
    expect_loop_from(player.left, 8 * BLOCK, 16 * BLOCK, 1, 8);
    expect_loop_from(player.left, 16 * BLOCK, 24 * BLOCK, 1);
    worker.stop();
}

// The wait ends with the job: a loop published, nothing made, or a failure.
TEST(Offline, WaitEndsWhenTheJobEndsWithOrWithoutALoop) {
    const struct {
        const char* what;
        kp::LoopRenderer renderer;
        bool plays;
    } cases[] = {
        {"published", slow_renderer(std::chrono::milliseconds(5)), true},
        {"nothing made", [](const kp::LoopKey&, const kp::StopCheck&) { return std::unique_ptr<kp::PreparedLoop>(); }, false},
        {"failed", [](const kp::LoopKey&, const kp::StopCheck&) -> std::unique_ptr<kp::PreparedLoop> { throw std::bad_alloc(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kp::GenerationWorker worker(c.renderer);
        worker.start();
        Player player(worker);
        {
            Background run(worker, [&] {
                for (int b = 0; b < 3; ++b) player.block(true);
            });
            ASSERT_TRUE(run.finishes());
        }
        EXPECT_EQ(player.plugin.current_loop() != nullptr, c.plays);
        EXPECT_EQ(worker.rendered(), 1u);
        if (!c.plays) {
            for (float v : player.left) ASSERT_EQ(v, 0.0f);
        }
        worker.stop();
    }
}

// A block waiting behind another instance's long job goes on without its loop
// as soon as the worker stops (module exit), before that job is done.
TEST(Offline, WaitEndsWhenTheWorkerStops) {
    kp::test::Recorder recorder;
    kp::GenerationWorker worker(recorder.renderer(true, 64));
    worker.start();
    Player other(worker), waiting(worker);
    recorder.hold();
    other.block(false);
    recorder.wait_started();
    {
        Background run(worker, [&] { waiting.block(true); });
        EXPECT_FALSE(run.finishes(std::chrono::milliseconds(50)));  // its job is queued behind the held one
        Background stopper(worker, [&] { worker.stop(); });
        EXPECT_TRUE(run.finishes());
        EXPECT_FALSE(stopper.finishes(std::chrono::milliseconds(20)));  // still joining the held job
        recorder.release();
        EXPECT_TRUE(stopper.finishes());
    }
    EXPECT_EQ(waiting.plugin.current_loop(), nullptr);
    for (float v : waiting.left) EXPECT_EQ(v, 0.0f);
}

// A request dropped by a stopping worker has ended: once the worker runs
// again, an offline block does not wait for it.
TEST(Offline, ARequestDroppedAtStopIsNotWaitedFor) {
    kp::test::Recorder recorder;
    kp::GenerationWorker worker(recorder.renderer(true, 64));
    worker.start();
    Player other(worker), dropped(worker);
    recorder.hold();
    other.block(false);
    recorder.wait_started();
    dropped.block(false);  // queued behind the held job
    {
        Background stopper(worker, [&] { worker.stop(); });
        while (worker.running()) std::this_thread::yield();
        recorder.release();
    }
    worker.start();
    Background run(worker, [&] { dropped.block(true); });
    EXPECT_TRUE(run.finishes());
    EXPECT_EQ(dropped.plugin.current_loop(), nullptr);
    EXPECT_EQ(recorder.keys().size(), 1u);
    worker.stop();
}

// A host may switch an instance between real time and offline while a job of
// that instance runs: real time never waits, offline takes the loop over in
// its first block, faded in from that block's first sample.
TEST(Offline, SwitchingModesWhileAJobRuns) {
    kp::test::Recorder recorder;
    kp::GenerationWorker worker(recorder.renderer(true, 64));
    worker.start();
    Player player(worker);

    recorder.hold();
    player.block(false);  // posts beat 1, whose job is held
    recorder.wait_started();
    {
        Background run(worker, [&] { player.block(true); });
        EXPECT_FALSE(run.finishes(std::chrono::milliseconds(50)));
        recorder.release();
        ASSERT_TRUE(run.finishes());
    }
    ASSERT_TRUE(player.plays_newest());
    const float step = 1.0f / (RATE * 0.005f);
    EXPECT_EQ(player.left[BLOCK - 1], 0.0f);  // the real-time block before had no loop
    EXPECT_EQ(player.left[BLOCK], (1.0f + static_cast<float>(BLOCK % 64) / 4096.0f) * step +
                                      (2.0f + static_cast<float>(BLOCK % 64) / 4096.0f) * step +
                                      (3.0f + static_cast<float>(BLOCK % 64) / 4096.0f) * step +
                                      (4.0f + static_cast<float>(BLOCK % 64) / 4096.0f) * step);

    // Back to real time with a change whose job is held: the blocks go on at
    // once with the old loop.
    player.params->at(kp::ParamIndex::beat).set_plain(2.0f);
    recorder.hold();
    {
        Background run(worker, [&] {
            for (int b = 0; b < 12; ++b) player.block(false);  // the countdown lets beat 2 out in the 7th
        });
        EXPECT_TRUE(run.finishes());
    }
    recorder.wait_started();
    ASSERT_EQ(player.plugin.last_request().beat, 2u);
    EXPECT_EQ(player.plugin.current_loop()->key.beat, 1u);
    // Offline again while that job is still held: the block waits for it.
    {
        Background run(worker, [&] { player.block(true); });
        EXPECT_FALSE(run.finishes(std::chrono::milliseconds(50)));
        recorder.release();
        ASSERT_TRUE(run.finishes());
    }
    EXPECT_TRUE(player.plays_newest());
    EXPECT_EQ(player.plugin.fade(), 1.0f);  // 256 samples: the 40-sample fade-in is over
    worker.stop();
}

// Several instances exporting at once share the one worker: each waits its
// turn and always plays the loop of its newest request.
TEST(Offline, InstancesSharingTheWorkerEachWaitTheirTurn) {
    kp::GenerationWorker worker(slow_renderer(std::chrono::milliseconds(3)));
    worker.start();
    constexpr int INSTANCES = 3;
    std::vector<std::unique_ptr<Player>> players;
    for (int n = 0; n < INSTANCES; ++n) players.push_back(std::make_unique<Player>(worker));
    std::atomic<int> wrong{0};
    {
        std::vector<std::unique_ptr<Background>> runs;
        for (int n = 0; n < INSTANCES; ++n) {
            runs.push_back(std::make_unique<Background>(worker, [&, n] {
                Player& p = *players[static_cast<size_t>(n)];
                for (int b = 0; b < 40; ++b) {
                    if (b % 9 == 0) p.params->at(kp::ParamIndex::beat).set_plain(static_cast<float>(1 + n + b));
                    p.block(true);
                    if (!p.plays_newest()) ++wrong;
                }
            }));
        }
        for (auto& r : runs) EXPECT_TRUE(r->finishes());
    }
    EXPECT_EQ(wrong.load(), 0);
    // Each instance ended on its last change, requested in the block that
    // the countdown allowed; the same script gives the same output.
    for (int n = 1; n < INSTANCES; ++n) EXPECT_NE(players[0]->left, players[size_t(n)]->left);
    Player again(worker);
    for (int b = 0; b < 40; ++b) {
        if (b % 9 == 0) again.params->at(kp::ParamIndex::beat).set_plain(static_cast<float>(1 + b));
        again.block(true);
    }
    EXPECT_EQ(again.left, players[0]->left);
    worker.stop();
}
