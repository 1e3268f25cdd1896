#pragma once
// A runner for a render's pieces on plain threads: the calling thread and,
// for each batch of pieces, up to threads - 1 more.
#include <atomic>
#include <cstddef>
#include <thread>
#include <utility>

#include "korva/pieces.hpp"
#include "usage_error.hpp"

namespace korva::cli {

PieceRunner piece_threads(size_t threads);

// The same runner, stopping at a stop signal before a batch and before each
// piece (throws Stopped); also once `given_up` is set, if given.
PieceRunner stoppable(PieceRunner runner, const std::atomic<bool>* given_up = nullptr);

// A thread, or WriteError saying why none could be started.
template <class F>
std::thread start_thread(F&& work) {
    try {
        return std::thread(std::forward<F>(work));
    } catch (const std::system_error& e) {
        throw WriteError(std::string("cannot start a thread: ") + e.code().message());
    }
}

}  // namespace korva::cli
