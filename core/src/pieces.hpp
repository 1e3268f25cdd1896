#pragma once
// The independent pieces of a render, for a caller that has threads to run
// them on. The core itself runs no threads: it hands the pieces to a runner.
#include <cstddef>
#include <functional>

namespace korva {

// Runs piece(0) to piece(count - 1), each exactly once, in any order and on
// any threads, and returns when every one has finished. The pieces touch
// disjoint data, so the result is the same bits however they are run.
using RunPieces = std::function<void(size_t count, const std::function<void(size_t)>& piece)>;

// One after the other on the calling thread.
inline void run_in_order(size_t count, const std::function<void(size_t)>& piece) {
    for (size_t i = 0; i < count; ++i) piece(i);
}

struct PieceRunner {
    // How many pieces the runner works on at once. Work that has no natural
    // pieces (the placements, cut into stretches of time) is cut into pieces
    // only when there is more than one thread to share them: the cuts cost
    // a little work of their own.
    size_t width = 1;
    RunPieces run = run_in_order;

    void operator()(size_t count, const std::function<void(size_t)>& piece) const { run(count, piece); }
};

}  // namespace korva
