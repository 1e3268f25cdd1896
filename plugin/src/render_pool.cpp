#include "render_pool.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace korva::plugin {

namespace {

// Rendering is background work: it must not take the processor from the
// host's audio and interface threads.
void lower_this_thread() {
#if defined(_WIN32)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
    // On Linux a thread's nice value is its own: 0 names the calling thread.
    setpriority(PRIO_PROCESS, 0, 10);
#endif
}

}  // namespace

RenderPool::RenderPool(size_t helpers) {
    threads_.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i) threads_.emplace_back([this] { help(); });
}

RenderPool::~RenderPool() { stop(); }

void RenderPool::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

// Runs the next piece of the current run with the lock let go, and counts it
// finished; called with the lock held and a piece left to claim.
void RenderPool::run_next(std::unique_lock<std::mutex>& lock) {
    const size_t i = next_++;
    const std::function<void(size_t)>& piece = *piece_;
    lock.unlock();
    std::exception_ptr failed;
    try {
        piece(i);
    } catch (...) {
        failed = std::current_exception();
    }
    lock.lock();
    if (failed && !failure_) failure_ = failed;
    if (++finished_ == count_) done_.notify_all();
}

// Pieces are claimed under the lock, and only while the run that offered
// them is under way, so a helper that wakes late can never run a piece of a
// run that has already returned.
void RenderPool::help() {
    lower_this_thread();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || next_ < count_; });
        if (stopping_) return;
        run_next(lock);
    }
}

void RenderPool::run(size_t count, const std::function<void(size_t)>& piece) {
    std::lock_guard<std::mutex> one_run_at_a_time(run_mutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    piece_ = &piece;
    count_ = count;
    next_ = 0;
    finished_ = 0;
    failure_ = nullptr;
    if (!threads_.empty()) work_.notify_all();
    while (next_ < count_) run_next(lock);
    done_.wait(lock, [this] { return finished_ == count_; });
    count_ = next_ = finished_ = 0;
    piece_ = nullptr;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

size_t render_threads() {
    if (const char* text = std::getenv("KORVA_RENDER_THREADS")) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(text, &end, 10);
        if (end != text && *end == '\0' && n >= 1) return std::min<unsigned long>(n, 64);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<size_t>(cores, 1, 4);
}

}  // namespace korva::plugin
