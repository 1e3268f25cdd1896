#include "piece_threads.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

#include "stop_signals.hpp"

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
                            const std::lock_guard<std::mutex> guard(lock);
                            if (!error) error = std::current_exception();
                        }
                    }
                };
                std::vector<std::thread> helpers;
                try {
                    for (size_t t = 1; t < std::min(threads, count); ++t) helpers.push_back(start_thread(work));
                } catch (...) {
                    // The helpers already started finish their pieces; none is left half done.
                    const std::lock_guard<std::mutex> guard(lock);
                    error = std::current_exception();
                    next.store(count);
                }
                work();
                for (std::thread& t : helpers) t.join();
                if (error) std::rethrow_exception(error);
            }};
}

PieceRunner stoppable(PieceRunner runner, const std::atomic<bool>* given_up) {
    runner.run = [inner = std::move(runner.run), given_up](size_t count, const std::function<void(size_t)>& piece) {
        const auto check = [given_up] {
            stop_point();
            if (given_up && given_up->load()) throw Stopped(0);
        };
        check();
        inner(count, [&](size_t i) {
            check();
            piece(i);
        });
    };
    return runner;
}

}  // namespace korva::cli
