#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "render_pool.hpp"

namespace kp = korva::plugin;

namespace {

// Many runs of a few pieces each, as the job makes them: every piece runs
// exactly once per run, whoever claims it, and a run returns only after all.
void runs_every_piece_once(kp::RenderPool& pool) {
    for (size_t count : {0u, 1u, 4u, 7u}) {
        for (int run = 0; run < 200; ++run) {
            std::vector<std::atomic<int>> hits(count);
            pool.run(count, [&](size_t i) { hits[i].fetch_add(1); });
            for (size_t i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << "piece " << i << " of " << count;
        }
    }
}

}  // namespace

TEST(RenderPool, RunsEveryPieceOnceWithOrWithoutHelpers) {
    for (size_t helpers : {0u, 1u, 3u}) {
        kp::RenderPool pool(helpers);
        EXPECT_EQ(pool.helpers(), helpers);
        runs_every_piece_once(pool);
        pool.stop();  // afterwards the caller runs the pieces alone
        EXPECT_EQ(pool.helpers(), 0u);
        runs_every_piece_once(pool);
    }
}

TEST(RenderPool, HelpersShareTheWork) {
    kp::RenderPool pool(3);
    std::atomic<int> running{0}, most{0};
    pool.run(4, [&](size_t) {
        const int now = running.fetch_add(1) + 1;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        running.fetch_sub(1);
    });
    EXPECT_GT(most.load(), 1);
}

TEST(RenderPool, AFailingPieceFailsTheRunAfterTheOthersFinish) {
    kp::RenderPool pool(2);
    std::atomic<int> finished{0};
    EXPECT_THROW(pool.run(6,
                          [&](size_t i) {
                              if (i == 2) throw std::runtime_error("piece 2");
                              finished.fetch_add(1);
                          }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 5);
    runs_every_piece_once(pool);  // the pool goes on working
}

TEST(RenderPool, CallersOnTwoThreadsTakeTurns) {
    kp::RenderPool pool(2);
    std::thread other([&] { runs_every_piece_once(pool); });
    runs_every_piece_once(pool);
    other.join();
}
