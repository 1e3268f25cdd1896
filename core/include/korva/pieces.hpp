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
    // "Stop here": asked before every piece, and by a render between its
    // stages, so that a caller can cut short a render it no longer wants.
    // Once it says true it must go on saying so. From then on no piece runs,
    // and make returns at its next check with no loop (frames 0). Asking
    // changes nothing: a render it never stops has the same bits.
    std::function<bool()> stop = {};

    bool stopped() const { return stop && stop(); }
    void operator()(size_t count, const std::function<void(size_t)>& piece) const {
        if (!stop) return run(count, piece);
        if (stop()) return;
        run(count, [&](size_t i) {
            if (!stop()) piece(i);
        });
    }
};

}  // namespace korva
