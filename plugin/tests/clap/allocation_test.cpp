// In real time the CLAP layer's process never touches the heap, whatever the
// block carries. The counting allocation functions are reached by the loaded
// module's calls too; counting is switched on around the plug-in's process
// alone, on the calling thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../support/heap_counting.hpp"
#include "clap_host.hpp"

namespace korva::clap::testing {
namespace {

constexpr abi::Id BEAT = 3019702, DRUMS = 95864205;

TEST(ClapRealTime, ProcessNeverTouchesTheHeap) {
    TestHost host;
    Instance p(host);
    ASSERT_NE(p.get(), nullptr);
    {
        // The module's allocations are counted too (a saved state makes a string).
        counting = true;
        heap_calls = 0;
        p.save();
        counting = false;
        EXPECT_GT(heap_calls.load(), 0u) << "the counting does not see the module";
    }
    ASSERT_TRUE(p.activate(48000.0, 512));
    Player play(p, 48000.0, 512);
    play.rec.reserve(2'000'000);
    play.out.notes.reserve(100'000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Until the first loop plays.
    for (bool sounding = false; !sounding && std::chrono::steady_clock::now() < deadline;) {
        play.block();
        for (size_t i = play.rec.size() - 512; i < play.rec.size(); ++i) sounding = sounding || play.rec[i][0] != 0.0f;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    play.before_process = [] {
        counting = true;
    };
    play.after_process = [] { counting = false; };
    heap_calls = 0;
    for (int b = 0; b < 400; ++b) {
        if (b % 7 == 0) play.in.param(uint32_t(b % 512), DRUMS, (b % 14 == 0) ? 0.5 : 0.88223519);
        if (b == 100) play.in.param(300, BEAT, 2);  // a new loop asked for and taken over
        if (b == 200) play.playing = false;
        if (b == 210) play.in.midi(17, 0x90, 60, 100);
        if (b == 300) play.in.note(400, false, 60);
        play.block();
        if (b % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(heap_calls.load(), 0u);
}

}  // namespace
}  // namespace korva::clap::testing
