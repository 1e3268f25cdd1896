#pragma once
// Helper threads for the generation job: they run the independent pieces of
// one render (korva::PieceRunner) beside the worker thread, which takes part
// too. The job still renders one loop at a time; the pool only shares out
// that loop's pieces. Helpers run below normal priority and never touch the
// audio thread's data.
//
// Threads: run() is called by generation workers (one run at a time: a
// second caller waits for the first); stop() by a host thread at module exit.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korva::plugin {

class RenderPool {
public:
    // `helpers` threads besides the caller; 0 runs every piece on the caller.
    explicit RenderPool(size_t helpers);
    ~RenderPool();  // stops and joins
    RenderPool(const RenderPool&) = delete;
    RenderPool& operator=(const RenderPool&) = delete;

    // Runs piece(0) .. piece(count - 1), each once, and returns when all have
    // finished; the first exception a piece threw is thrown again here.
    void run(size_t count, const std::function<void(size_t)>& piece);
    // Joins the helpers; later runs use the caller alone.
    void stop();
    size_t helpers() const { return threads_.size(); }

private:
    void help();
    void run_next(std::unique_lock<std::mutex>& lock);

    std::mutex run_mutex_;
    std::mutex mutex_;
    std::condition_variable work_;  // helpers wait for pieces to claim
    std::condition_variable done_;  // run waits for the last piece
    const std::function<void(size_t)>* piece_ = nullptr;
    size_t count_ = 0;     // pieces of the current run (0 between runs)
    size_t next_ = 0;      // the next piece to claim
    size_t finished_ = 0;  // pieces of the current run that have returned
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Threads for one render: KORVA_RENDER_THREADS when set (1 asks for the
// worker thread alone), else the processor count, at most 4.
size_t render_threads();

}  // namespace korva::plugin
