/*
 * Runs a batch of numbered pieces on the calling thread and short-lived helpers, which all take
 * the next index from one shared counter until the batch is used up.
 */
#include "piece_threads.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace korva::cli {

PieceRunner piece_threads(size_t threads) {
    if (threads <= 1) return {};
    return {.width = threads, .run = [threads](size_t count, const std::function<void(size_t)>& piece) {
                std::atomic<size_t> next{0};
                std::mutex lock;
                std::exception_ptr error;
                auto work = [&] {
                    for (size_t i; (i = next.fetch_add(1)) < count;) {
                        try {
                            piece(i);
                        } catch (...) {
                            // A failed piece does not stop the batch; only the first error caught
                            // is kept.
                            const std::lock_guard<std::mutex> guard(lock);
                            if (!error) error = std::current_exception();
                        }
                    }
                };
                std::vector<std::thread> helpers;
                // Counting from 1 leaves a place for the caller: 4 threads and 3 pieces start 2
                // helpers.
                for (size_t t = 1; t < std::min(threads, count); ++t) helpers.emplace_back(work);
                work();
                // The helpers use this call's locals by reference, so they are joined before the
                // error is rethrown.
                for (std::thread& t : helpers) t.join();
                if (error) std::rethrow_exception(error);
            }};
}

}  // namespace korva::cli
