// The audio routine must never touch the heap. The counting allocation
// functions count per thread, so the worker's own allocations do not disturb
// the count.
#include <gtest/gtest.h>

#include "../support/heap_counting.hpp"
#include "engine.hpp"
#include "support.hpp"

namespace kp = korva::plugin;

namespace {
// Counts what the engine sends, in place.
struct CountingSink final : kp::NoteSink {
    void send(const kp::NoteOut& n) override { (n.on ? ons : offs) += 1; }
    uint64_t ons = 0;
    uint64_t offs = 0;
};
}  // namespace

// Proves that the hooks are linked in; without this, a zero count in the next test would mean
// nothing.
TEST(Allocation, CounterSeesAllocations) {
    Counting c;
    auto* p = new int(3);
    delete p;
    EXPECT_EQ(heap_calls.load(), 2u);
}

TEST(Allocation, ProcessNeverTouchesTheHeap) {
    kp::test::Recorder recorder;
    kp::GenerationWorker worker(recorder.renderer(true, 2000));
    worker.start();
    auto params = std::make_shared<kp::BeatParams>();
    kp::PlaybackEngine plugin(params, worker);
    plugin.initialize(48000.0f);
    plugin.reset();
    kp::test::Outputs out(512);
    const kp::NoteEvent notes[] = {{kp::NoteEventKind::note_on}, {kp::NoteEventKind::note_off},
                                   {kp::NoteEventKind::note_on}};
    kp::ProcessBlock block = out.block();
    block.notes = notes;
    CountingSink sink;
    block.note_out = &sink;  // the note output too: its loops carry notes (support.hpp)

    uint64_t calls = 0;
    auto counted_blocks = [&](int count, kp::Transport transport) {
        block.transport = transport;
        Counting c;
        for (int i = 0; i < count; ++i) plugin.process(block);
        calls += heap_calls.load();
    };

    counted_blocks(1, {});  // posts the first request
    ASSERT_TRUE(worker.wait_idle(std::chrono::seconds(30)));
    counted_blocks(30, {false, 120.0, std::nullopt});  // takes the loop over, plays it; the tempo change posts
    ASSERT_TRUE(worker.wait_idle(std::chrono::seconds(30)));
    params->at(kp::ParamIndex::bass).set_plain(0.25f);
    params->at(kp::ParamIndex::beat).set_plain(7.0f);
    counted_blocks(30, {true, 120.0, -5});  // hands the old loop back, ramps a gain, follows the transport
    ASSERT_TRUE(worker.wait_idle(std::chrono::seconds(30)));
    counted_blocks(2, {true, 120.0, 100});
    EXPECT_EQ(calls, 0u);
    EXPECT_GT(sink.ons, 0u);
    EXPECT_GT(sink.offs, 0u);
    ASSERT_NE(plugin.current_loop(), nullptr);
    EXPECT_EQ(plugin.current_loop()->key.beat, 7u);
    EXPECT_GE(recorder.keys().size(), 3u);
    worker.stop();
}
