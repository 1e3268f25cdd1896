#pragma once
// Background generation: one worker thread per process, shared by every
// instance, renders requested loops one at a time in posting order and hands
// each finished loop over through its instance's loop slot. A request that a
// newer one of the same instance has overtaken is skipped, and the built-in
// renderer gives up on it part way, between two pieces of the render.
//
// Lifetime: the process-wide worker (generation_worker()) is created on first
// use and never destroyed. Its thread starts with start(), which every
// PlaybackEngine constructor calls (a host thread, never the audio thread), and
// ends with stop_generation_worker(), which the module's exit entry point
// (ExitDll / ModuleExit) must call before the code is unloaded; it also
// stops the helper threads that share out each render's pieces
// (render_pool.hpp; KORVA_RENDER_THREADS=1 renders on the worker alone). While the
// worker is stopped, posts are refused (and the engine requests again later);
// the next instance created restarts the thread.
//
// Offline processing (an export or bounce, where the host waits for every
// block) waits for the job of its newest request with wait_for(); the worker
// wakes such waiters at the end of every job and when it stops. Real-time
// processing never calls it.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "korva/generator.hpp"
#include "korva/note_record.hpp"
#include "korva/pieces.hpp"
#include "loop.hpp"

namespace korva::plugin {

// A request as queued: the key, the instance's slot and the request's ticket.
struct GenerationRequest {
    LoopKey key;
    std::shared_ptr<LoopSlot> slot;
    uint64_t ticket = 0;
};

inline constexpr size_t QUEUE_CAPACITY = 4096;

// How long an instance asks for no loop before the worker frees its spare
// (the loop its audio thread handed back, kept as the next render's room).
inline constexpr std::chrono::milliseconds SPARE_KEPT_IDLE{5000};

// A render's "stop here", asked between its pieces: true once its loop would
// never be heard (a newer request of the same instance came, or the instance
// is gone), and from then on always true. A render that is told so returns
// nothing at its next piece.
using StopCheck = std::function<bool()>;

// Renders the loop for one key, stopping part way when `stop` says so;
// returns null to publish nothing.
using LoopRenderer = std::function<std::unique_ptr<PreparedLoop>(const LoopKey& key, const StopCheck& stop)>;

// What the real renderer calls: korva::make with a given tempo choice, on the
// built-in bank. Exposed so that tests can stand in for the generator.
struct RenderedStems {
    std::array<std::vector<float>, STEM_COUNT> stems;
    uint64_t frames = 0;
    NoteRecord notes;  // the loop's notes, for the note output
    // For the loop's facts (an editor's display).
    float tempo = 0.0f;
    std::string key_text;
    std::string chord_text;
    std::array<BarOutline, BARS> outline{};
};
// `run` shares out the render's pieces and carries its "stop here".
using MakeFunction = RenderedStems (*)(uint64_t style, uint32_t beat, std::optional<float> tempo, float sample_rate,
                                       std::optional<MinorKey> key, const PieceRunner& run);
// korva::make on the built-in bank (built by the first call in the process).
RenderedStems make_with_builtin_bank(uint64_t style, uint32_t beat, std::optional<float> tempo, float sample_rate,
                                     std::optional<MinorKey> key, const PieceRunner& run);

// The generation job without its hand-over: make (with the host tempo only when
// key.tempo > 0, and the minor key a key.key above 0 names), scale the four
// stems so their mix peaks at 0.7, and wrap them with the key, the note
// output's events and the loop's facts, its pieces shared out over the render
// threads. Null when the generator returned no usable loop, or when `stop`
// said so between two pieces.
std::unique_ptr<PreparedLoop> prepare_loop(const LoopKey& key, MakeFunction make = &make_with_builtin_bank,
                                           const StopCheck& stop = {});

// Hand-over into a slot: lock (waiting), swap, unlock, then free whatever the
// slot held before, on the calling thread.
void publish(LoopSlot& slot, std::unique_ptr<PreparedLoop> loop);

class GenerationWorker {
public:
    // `renderer` defaults to prepare_loop with the built-in bank; an
    // instance's spare is freed once it has asked for nothing for `spare_kept`.
    explicit GenerationWorker(LoopRenderer renderer = {}, std::chrono::milliseconds spare_kept = SPARE_KEPT_IDLE);
    // Stops and joins.
    ~GenerationWorker();
    GenerationWorker(const GenerationWorker&) = delete;
    GenerationWorker& operator=(const GenerationWorker&) = delete;

    // Starts the thread if it is not running. Host threads only.
    void start();
    // Refuses new posts, drops every queued request, lets the job in progress
    // finish and joins the thread. Host threads only; safe to call repeatedly.
    // Offline waiters are released at once.
    void stop();
    bool running() const { return accepting_.load(std::memory_order_acquire); }

    // Any thread, including the audio thread: enqueues without allocating,
    // locking, waiting or waking anyone (the idle worker looks every few ms). False when the worker is stopped or the
    // queue already holds QUEUE_CAPACITY requests (the request is dropped).
    bool post(const GenerationRequest& request) noexcept;

    // Offline processing only (it locks and waits): returns once the job for
    // `ticket` of `slot` has ended (loop published, nothing made, skipped or
    // dropped), or at once while the worker is stopped or stopping.
    void wait_for(const LoopSlot& slot, uint64_t ticket);

    // Requests rendered, skipped, and given up part way (a newer request of
    // the same instance came while the built-in renderer was at work) so far;
    // for tests and tools.
    uint64_t rendered() const { return rendered_.load(std::memory_order_acquire); }
    uint64_t skipped() const { return skipped_.load(std::memory_order_acquire); }
    uint64_t given_up() const { return given_up_.load(std::memory_order_acquire); }
    // Waits until the queue is empty and no job runs, or the timeout passes;
    // true when idle. For tests and tools, never for the audio thread.
    bool wait_idle(std::chrono::milliseconds timeout);

private:
    struct Cell {
        std::atomic<size_t> sequence;
        GenerationRequest request;
    };
    // An instance the worker has rendered for: its spare is freed once no
    // request newer than `ticket` has come for `spare_kept` after `ended`.
    struct Watched {
        std::weak_ptr<LoopSlot> slot;
        uint64_t ticket = 0;
        std::chrono::steady_clock::time_point ended;
    };
    bool pop(GenerationRequest& out) noexcept;
    void run();
    void handle(GenerationRequest& request);
    void watch(const std::shared_ptr<LoopSlot>& slot, uint64_t ticket);
    void free_idle_spares();
    void job_ended(LoopSlot& slot, uint64_t ticket);
    void wake_waiters();

    LoopRenderer renderer_;
    std::chrono::milliseconds spare_kept_;
    std::vector<Watched> watched_;  // worker thread only
    std::unique_ptr<Cell[]> cells_;
    alignas(64) std::atomic<size_t> enqueue_pos_{0};
    alignas(64) std::atomic<size_t> dequeue_pos_{0};
    std::atomic<bool> accepting_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> busy_{false};
    std::atomic<uint64_t> rendered_{0};
    std::atomic<uint64_t> skipped_{0};
    std::atomic<uint64_t> given_up_{0};
    std::mutex control_;  // start/stop
    // Offline waiters sleep on `ended_`; ended tickets are written under `ended_mutex_`.
    std::mutex ended_mutex_;
    std::condition_variable ended_;
    std::thread thread_;
};

// The process-wide worker, shared by all instances. Created on first call.
GenerationWorker& generation_worker();
// For the module's exit entry point: stops the process-wide worker (if it was
// ever created) and joins its thread.
void stop_generation_worker();

}  // namespace korva::plugin
