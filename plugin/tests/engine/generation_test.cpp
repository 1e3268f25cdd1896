#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "engine.hpp"
#include "korva/generator.hpp"
#include "korva/mix.hpp"
#include "support.hpp"

namespace kp = korva::plugin;
using kp::test::make_loop;

namespace {

constexpr auto IDLE = std::chrono::seconds(60);

// A stand-in for make: records the tempo choice and returns stems from a table.
std::optional<float> seen_tempo;
std::optional<korva::MinorKey> seen_key;
bool seen_call = false;
std::array<std::vector<float>, 4> next_stems;

kp::RenderedStems fake_make(uint64_t, uint32_t, std::optional<float> tempo, float, std::optional<korva::MinorKey> key,
                            const korva::PieceRunner&) {
    seen_call = true;
    seen_tempo = tempo;
    seen_key = key;
    kp::RenderedStems r;
    r.stems = next_stems;
    r.frames = next_stems[0].size() / 2;
    return r;
}

float mix_peak(const kp::PreparedLoop& loop) {
    float peak = 0.0f;
    for (size_t i = 0; i < loop.stems[0].size(); ++i)
        peak = std::max(peak, std::fabs(loop.stems[0][i] + loop.stems[1][i] + loop.stems[2][i] + loop.stems[3][i]));
    return peak;
}

kp::GenerationRequest request_for(const std::shared_ptr<kp::LoopSlot>& slot, uint32_t beat, uint64_t ticket = 0) {
    return kp::GenerationRequest{kp::LoopKey{0, beat, 0.0f, 8000.0f}, slot, ticket};
}

}  // namespace

TEST(Generation, TempoChoiceFollowsTheKey) {
    const struct {
        float tempo;
        std::optional<float> passed;
    } cases[] = {{0.0f, std::nullopt},
                 {120.0f, 120.0f},
                 {-3.0f, std::nullopt},
                 {std::numeric_limits<float>::quiet_NaN(), std::nullopt}};
    next_stems = {std::vector<float>{0.1f, 0.2f}, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tempo);
        seen_call = false;
        const auto loop = kp::prepare_loop(kp::LoopKey{2, 5, c.tempo, 48000.0f}, &fake_make);
        ASSERT_TRUE(seen_call);
        EXPECT_EQ(seen_tempo, c.passed);
        ASSERT_NE(loop, nullptr);
        EXPECT_EQ(loop->frames, 1u);
        EXPECT_EQ(loop->key.beat, 5u);
    }
}

// "Key" 0 is the beat's own key, 1 + k the k-th minor key from C minor.
TEST(Generation, KeyChoiceReachesMake) {
    const struct {
        uint8_t choice;
        std::optional<korva::MinorKey> passed;
    } cases[] = {{0, std::nullopt}, {1, korva::MinorKey{0}}, {8, korva::MinorKey{7}}, {12, korva::MinorKey{11}}};
    next_stems = {std::vector<float>{0.1f, 0.2f}, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.choice));
        const auto loop = kp::prepare_loop(kp::LoopKey{0, 1, 0.0f, 8000.0f, c.choice}, &fake_make);
        ASSERT_NE(loop, nullptr);
        EXPECT_EQ(seen_key, c.passed);
        EXPECT_EQ(loop->key.key, c.choice);
    }
    // The real generator: soul beat 1 is in B minor, so asking for B minor
    // gives that very loop; G minor gives make's loop in G minor.
    const auto own = kp::prepare_loop(kp::LoopKey{0, 1, 0.0f, 8000.0f, 0});
    const auto b_minor = kp::prepare_loop(kp::LoopKey{0, 1, 0.0f, 8000.0f, 12});
    const auto g_minor = kp::prepare_loop(kp::LoopKey{0, 1, 0.0f, 8000.0f, 8});
    ASSERT_TRUE(own && b_minor && g_minor);
    EXPECT_TRUE(b_minor->stems == own->stems);
    korva::RenderedLoop direct = korva::make(korva::builtin_bank(), 0, 1, std::nullopt, 8000.0f, korva::MinorKey{7});
    korva::scale_to_mix_peak(direct.stems);
    EXPECT_TRUE(g_minor->stems == direct.stems);
    EXPECT_FALSE(g_minor->stems == own->stems);
    EXPECT_EQ(g_minor->facts->key_text, "G minor");
}

TEST(Generation, StemsAreScaledTogetherToAMixPeakOf0_7) {
    next_stems = {std::vector<float>{0.5f, -0.25f, 0.1f, 0.0f},
                  {0.5f, -0.25f, 0.0f, 0.0f},
                  {0.0f, -1.5f, std::numeric_limits<float>::quiet_NaN(), 0.0f},
                  {0.25f, 0.0f, 0.0f, 0.0f}};
    const auto loop = kp::prepare_loop(kp::LoopKey{0, 1, 0.0f, 8000.0f}, &fake_make);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->frames, 2u);
    const float scale = 0.7f / 2.0f;  // |-0.25 - 0.25 - 1.5| is the peak; the NaN is ignored
    EXPECT_EQ(loop->stems[0][0], 0.5f * scale);
    EXPECT_EQ(loop->stems[2][1], -1.5f * scale);
    EXPECT_FLOAT_EQ(std::fabs(loop->stems[0][1] + loop->stems[1][1] + loop->stems[2][1] + loop->stems[3][1]), 0.7f);

    next_stems = {std::vector<float>(8, 0.0f), std::vector<float>(8, 0.0f), std::vector<float>(8, 0.0f),
                  std::vector<float>(8, 0.0f)};
    const auto silent = kp::prepare_loop(kp::LoopKey{0, 1, 0.0f, 8000.0f}, &fake_make);
    ASSERT_NE(silent, nullptr);
    for (const auto& stem : silent->stems) EXPECT_EQ(stem, std::vector<float>(8, 0.0f));

    next_stems = {std::vector<float>{}, {}, {}, {}};  // no frames: nothing to play
    EXPECT_EQ(kp::prepare_loop(kp::LoopKey{0, 1, 0.0f, 8000.0f}, &fake_make), nullptr);
}

TEST(Generation, RealLoopWithAndWithoutHostTempo) {
    const auto with_tempo = kp::prepare_loop(kp::LoopKey{3, 42, 120.0f, 8000.0f});
    ASSERT_NE(with_tempo, nullptr);
    EXPECT_EQ(with_tempo->frames, 384000u);  // 24 bars of 4 beats at 120 bpm
    for (const auto& stem : with_tempo->stems) EXPECT_EQ(stem.size(), 2 * with_tempo->frames);
    const float peak = mix_peak(*with_tempo);
    EXPECT_TRUE(peak == 0.0f || std::fabs(peak - 0.7f) < 1e-5f) << peak;

    const auto own_tempo = kp::prepare_loop(kp::LoopKey{3, 42, 0.0f, 8000.0f});
    ASSERT_NE(own_tempo, nullptr);
    const korva::RenderedLoop direct = korva::make(korva::builtin_bank(), 3, 42, std::nullopt, 8000.0f);
    EXPECT_EQ(own_tempo->frames, direct.frames);
}

TEST(Worker, SkipsSupersededAndOrphanedRequestsButNeverTheNewest) {
    kp::test::Recorder recorder;
    kp::GenerationWorker worker(recorder.renderer(true, 16));
    worker.start();
    auto params = std::make_shared<kp::BeatParams>();
    auto a = std::make_unique<kp::PlaybackEngine>(params, worker);
    auto b = std::make_unique<kp::PlaybackEngine>(std::make_shared<kp::BeatParams>(), worker);
    auto c = std::make_unique<kp::PlaybackEngine>(std::make_shared<kp::BeatParams>(), worker);
    for (auto* p : {a.get(), b.get(), c.get()}) p->initialize(8000.0f);
    kp::ProcessBlock empty;
    kp::ProcessBlock quarter;  // a quarter second at 8000 Hz lets the next request out
    quarter.samples = 2000;

    recorder.hold();
    a->process(empty);  // beat 1: starts rendering and is held there
    recorder.wait_started();
    params->at(kp::ParamIndex::beat).set_plain(2.0f);
    a->process(quarter);  // beat 2: superseded by beat 3 before the worker gets to it
    params->at(kp::ParamIndex::beat).set_plain(3.0f);
    a->process(quarter);
    b->process(empty);  // another instance's request is never superseded by a's
    c->process(empty);
    c.reset();  // gone before its request is reached
    recorder.release();
    ASSERT_TRUE(worker.wait_idle(IDLE));

    const auto keys = recorder.keys();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].beat, 1u);
    EXPECT_EQ(keys[1].beat, 3u);
    EXPECT_EQ(keys[2].beat, 1u);
    EXPECT_EQ(worker.skipped(), 2u);
    EXPECT_EQ(worker.rendered(), 3u);

    // Loops were published in order; a takes only the one for its newest
    // request, and the loop for beat 1 was freed by the job that replaced it.
    a->process(empty);
    ASSERT_NE(a->current_loop(), nullptr);
    EXPECT_EQ(a->current_loop()->key.beat, 3u);
    EXPECT_EQ(a->loop_slot()->loop, nullptr);
    b->process(empty);
    ASSERT_NE(b->current_loop(), nullptr);
    worker.stop();
}

// The built-in renderer gives up part way on a job whose request has been
// overtaken, or whose instance has gone, while it renders: nothing is
// published, the job ends, and the overtaking request is rendered in full.
TEST(Worker, OvertakenRenderGivesUpPartWay) {
    auto slot = std::make_shared<kp::LoopSlot>();
    enum class During { nothing, newer_request, instance_gone };
    During during = During::nothing;
    kp::GenerationWorker worker([&](const kp::LoopKey& key, const kp::StopCheck& stop) {
        if (during == During::newer_request) slot->newest_ticket.store(key.beat + 1);
        if (during == During::instance_gone) slot->alive.store(false);
        return kp::prepare_loop(key, &kp::make_with_builtin_bank, stop);
    });
    worker.start();
    const struct {
        During during;
        bool published;
    } cases[] = {{During::newer_request, false}, {During::nothing, true}, {During::instance_gone, false}};
    uint32_t beat = 1;
    for (const auto& c : cases) {
        during = c.during;
        slot->newest_ticket.store(beat);
        slot->alive.store(true);
        const uint64_t given_up = worker.given_up(), rendered = worker.rendered();
        ASSERT_TRUE(worker.post(request_for(slot, beat, beat)));
        ASSERT_TRUE(worker.wait_idle(IDLE));
        EXPECT_EQ(slot->ended_ticket.load(), beat);
        EXPECT_EQ(worker.given_up() - given_up, c.published ? 0u : 1u);
        EXPECT_EQ(worker.rendered() - rendered, c.published ? 1u : 0u);
        std::lock_guard<std::mutex> lock(slot->mutex);
        EXPECT_EQ(slot->loop != nullptr && slot->loop->key.beat == beat, c.published);
        ++beat;
    }
    worker.stop();
}

TEST(Worker, LoopHandedBackIsFreedByTheNextJob) {
    kp::test::Recorder recorder;
    kp::GenerationWorker worker(recorder.renderer(true, 16));
    worker.start();
    auto params = std::make_shared<kp::BeatParams>();
    kp::PlaybackEngine plugin(params, worker);
    plugin.initialize(8000.0f);
    kp::ProcessBlock quarter;
    quarter.samples = 2000;
    plugin.process(quarter);
    ASSERT_TRUE(worker.wait_idle(IDLE));
    plugin.process(quarter);  // takes beat 1
    params->at(kp::ParamIndex::beat).set_plain(2.0f);
    plugin.process(quarter);
    ASSERT_TRUE(worker.wait_idle(IDLE));
    plugin.process(quarter);  // takes beat 2, hands beat 1 back
    ASSERT_NE(plugin.loop_slot()->loop, nullptr);
    EXPECT_EQ(plugin.loop_slot()->loop->key.beat, 1u);
    params->at(kp::ParamIndex::beat).set_plain(3.0f);
    plugin.process(quarter);
    ASSERT_TRUE(worker.wait_idle(IDLE));
    EXPECT_EQ(plugin.loop_slot()->loop->key.beat, 3u);  // beat 1 left on the worker
    worker.stop();
}

// With the real renderer a change of loop fills the buffers of the loop it
// replaced: the next render takes the loop handed back as its room.
// An instance of the real renderer at 8000 Hz on its own worker; play(beat)
// asks for the beat and plays until it sounds.
struct PlayingInstance {
    explicit PlayingInstance(std::chrono::milliseconds spare_kept = kp::SPARE_KEPT_IDLE) : worker({}, spare_kept) {
        worker.start();
        plugin.initialize(8000.0f);
        quarter.samples = 2000;
    }
    ~PlayingInstance() { worker.stop(); }
    void play(float beat) {
        params->at(kp::ParamIndex::beat).set_plain(beat);
        plugin.process(quarter);
        ASSERT_TRUE(worker.wait_idle(IDLE));
        plugin.process(quarter);
        ASSERT_NE(plugin.current_loop(), nullptr);
        ASSERT_EQ(plugin.current_loop()->key.beat, static_cast<uint32_t>(beat));
    }

    kp::GenerationWorker worker;
    std::shared_ptr<kp::BeatParams> params = std::make_shared<kp::BeatParams>();
    kp::PlaybackEngine plugin{params, worker};
    kp::ProcessBlock quarter;
};

TEST(Worker, TheNextRenderFillsTheBuffersOfTheLoopHandedBack) {
    PlayingInstance instance;
    kp::PlaybackEngine& plugin = instance.plugin;
    const auto play = [&](float beat) { instance.play(beat); };
    play(1.0f);
    std::array<const float*, 4> first;
    for (size_t s = 0; s < 4; ++s) first[s] = plugin.current_loop()->stems[s].data();
    play(2.0f);  // beat 1 handed back
    play(3.0f);
    for (size_t s = 0; s < 4; ++s) EXPECT_EQ(plugin.current_loop()->stems[s].data(), first[s]) << s;
}

// An instance that asks for nothing for a while gives its spare back; the
// next render, in buffers of its own, makes the same loop as one made alone.
TEST(Worker, AQuietInstanceGivesItsSpareBack) {
    PlayingInstance instance(std::chrono::milliseconds(50));
    kp::PlaybackEngine& plugin = instance.plugin;
    const auto play = [&](float beat) { instance.play(beat); };
    kp::LoopSlot& slot = *plugin.loop_slot();
    const auto spare_held = [&] {
        std::lock_guard<std::mutex> lock(slot.mutex);
        return slot.loop != nullptr;
    };
    play(1.0f);
    play(2.0f);  // beat 1 handed back
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (spare_held() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(spare_held());

    play(3.0f);
    const auto alone = kp::prepare_loop(plugin.current_loop()->key);
    ASSERT_NE(alone, nullptr);
    ASSERT_EQ(plugin.current_loop()->frames, alone->frames);
    for (size_t s = 0; s < 4; ++s) {
        const std::vector<float>& played = plugin.current_loop()->stems[s];
        ASSERT_EQ(played.size(), alone->stems[s].size());
        EXPECT_EQ(std::memcmp(played.data(), alone->stems[s].data(), played.size() * sizeof(float)), 0) << s;
    }
}

TEST(Worker, FullQueueDropsPosts) {
    kp::test::Recorder recorder;
    kp::GenerationWorker worker(recorder.renderer());
    worker.start();
    auto slot = std::make_shared<kp::LoopSlot>();
    recorder.hold();
    ASSERT_TRUE(worker.post(request_for(slot, 1)));
    recorder.wait_started();  // the first is out of the queue, being rendered
    for (size_t i = 0; i < kp::QUEUE_CAPACITY; ++i) ASSERT_TRUE(worker.post(request_for(slot, 2))) << i;
    EXPECT_FALSE(worker.post(request_for(slot, 3)));
    recorder.release();
    ASSERT_TRUE(worker.wait_idle(IDLE));
    EXPECT_EQ(worker.rendered(), kp::QUEUE_CAPACITY + 1);
    EXPECT_TRUE(worker.post(request_for(slot, 4)));
    worker.stop();
}

TEST(Worker, StopDropsTheQueueAndJoinsAfterTheJobInProgress) {
    kp::test::Recorder recorder;
    kp::GenerationWorker worker(recorder.renderer(true, 16));
    worker.start();
    auto slot = std::make_shared<kp::LoopSlot>();
    recorder.hold();
    ASSERT_TRUE(worker.post(request_for(slot, 1)));
    recorder.wait_started();
    ASSERT_TRUE(worker.post(request_for(slot, 2)));
    ASSERT_TRUE(worker.post(request_for(slot, 3)));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        worker.stop();
        stopped = true;
    });
    while (worker.running()) std::this_thread::yield();
    EXPECT_FALSE(worker.post(request_for(slot, 9)));  // refused while stopping
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(stopped.load());  // still waiting for the job in progress
    recorder.release();
    stopper.join();
    EXPECT_EQ(worker.rendered(), 1u);
    ASSERT_NE(slot->loop, nullptr);
    EXPECT_EQ(slot->loop->key.beat, 1u);  // the job in progress still publishes
    EXPECT_EQ(slot.use_count(), 1);       // queued requests dropped with their handles
    EXPECT_FALSE(worker.post(request_for(slot, 9)));
    worker.stop();  // again: nothing to do

    worker.start();  // a stopped worker can run again
    ASSERT_TRUE(worker.post(request_for(slot, 5)));
    ASSERT_TRUE(worker.wait_idle(IDLE));
    EXPECT_EQ(slot->loop->key.beat, 5u);
    worker.stop();
}

TEST(Worker, EndToEndWithTheProcessWideWorker) {
    auto params = std::make_shared<kp::BeatParams>();
    params->at(kp::ParamIndex::style).set_plain(4.0f);
    params->at(kp::ParamIndex::beat).set_plain(17.0f);
    kp::PlaybackEngine plugin(params);  // starts the shared worker
    EXPECT_TRUE(kp::generation_worker().running());
    plugin.initialize(8000.0f);
    plugin.reset();
    kp::test::Outputs out(400);
    kp::ProcessBlock block = out.block();
    block.transport = kp::Transport{true, 100.0, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!plugin.current_loop() && std::chrono::steady_clock::now() < deadline) {
        plugin.process(block);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(plugin.current_loop(), nullptr);
    const kp::PreparedLoop& loop = *plugin.current_loop();
    EXPECT_EQ(loop.key, (kp::LoopKey{4, 17, 100.0f, 8000.0f}));
    EXPECT_EQ(loop.frames, 460800u);  // 5760 / 100 bpm seconds at 8000 Hz

    korva::RenderedLoop direct = korva::make(korva::builtin_bank(), 4, 17, 100.0f, 8000.0f);
    korva::scale_to_mix_peak(direct.stems);
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(loop.stems[k], direct.stems[k]) << k;

    // The block that took the loop over faded it in (5 ms is 40 samples here);
    // now it plays at full level from the host position.
    out.clear();
    block.transport.position = 8000;
    plugin.process(block);
    for (size_t i = 0; i < 400; ++i) {
        float mix = 0.0f;
        for (size_t k = 0; k < 4; ++k) mix += direct.stems[k][2 * (8000 + i)] * (1.0f * 1.0f);
        ASSERT_EQ(out.main(0, i), mix) << i;
        ASSERT_EQ(out.aux(2, 1, i), direct.stems[2][2 * (8000 + i) + 1]) << i;
    }
}

TEST(Worker, ProcessWideWorkerRestartsWithTheNextInstance) {
    kp::stop_generation_worker();  // as the module's exit does
    EXPECT_FALSE(kp::generation_worker().running());
    auto slot = std::make_shared<kp::LoopSlot>();
    EXPECT_FALSE(kp::generation_worker().post(request_for(slot, 1)));  // refused while stopped
    kp::PlaybackEngine plugin;
    EXPECT_TRUE(kp::generation_worker().running());
}
