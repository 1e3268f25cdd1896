#include "generation.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "korva/bank.hpp"
#include "korva/generator.hpp"
#include "korva/mix.hpp"
#include "note_output.hpp"
#include "playing_view.hpp"
#include "render_pool.hpp"

namespace korva::plugin {

namespace {
constexpr size_t MASK = QUEUE_CAPACITY - 1;
constexpr auto IDLE_NAP = std::chrono::milliseconds(2);  // how long an idle worker sleeps between looks
static_assert((QUEUE_CAPACITY & MASK) == 0, "the ring's index arithmetic needs a power of two");
}  // namespace

namespace {

// The helper threads that share out each render's pieces: made on first use
// (on a worker thread), stopped at module exit.
std::mutex pool_guard;
std::shared_ptr<RenderPool> job_pool_ptr;

std::shared_ptr<RenderPool> job_pool() {
    std::lock_guard<std::mutex> lock(pool_guard);
    if (!job_pool_ptr) job_pool_ptr = std::make_shared<RenderPool>(render_threads() - 1);
    return job_pool_ptr;
}

void stop_job_pool() {
    std::shared_ptr<RenderPool> pool;
    {
        std::lock_guard<std::mutex> lock(pool_guard);
        pool = std::move(job_pool_ptr);
    }
    if (pool) pool->stop();
}

// The stems of a loop the job's instance is done with, for its render to
// fill again (null when there is none).
thread_local Stems* job_room = nullptr;

// The job's runner for a render's pieces: the helper threads of the pool
// beside the worker, stopping between pieces when `stop` says so.
PieceRunner job_runner(const StopCheck& stop) {
    return {.width = job_pool()->helpers() + 1,
            .run = [pool = job_pool()](size_t count, const std::function<void(size_t)>& piece) { pool->run(count, piece); },
            .stop = stop};
}

// A job's loop would never be heard once a newer request of the same
// instance has come, or the instance is gone. Both only ever grow true.
bool overtaken(const LoopSlot& slot, uint64_t ticket) {
    return !slot.alive.load(std::memory_order_acquire) || slot.newest_ticket.load(std::memory_order_acquire) > ticket;
}

}  // namespace

RenderedStems make_with_builtin_bank(uint64_t style, uint32_t beat, std::optional<float> tempo, float sample_rate,
                                     std::optional<MinorKey> key, const PieceRunner& run) {
    // Without a spare the stems get room of their own, as large as a spare's
    // (the style's longest loop), so that the loop can serve as one later.
    Stems fresh;
    RenderedLoop loop = korva::make(builtin_bank(), style, beat, tempo, sample_rate, key, Finish::yes, Notes::yes, run,
                                    job_room != nullptr ? job_room : &fresh);
    return RenderedStems{std::move(loop.stems), loop.frames,          std::move(loop.notes),
                         loop.tempo,           std::move(loop.key_text), std::move(loop.chord_text),
                         std::move(loop.outline)};
}

std::unique_ptr<PreparedLoop> prepare_loop(const LoopKey& key, MakeFunction make, const StopCheck& stop) {
    const PieceRunner run = job_runner(stop);
    std::optional<float> tempo;
    if (key.tempo > 0.0f) tempo = key.tempo;
    std::optional<MinorKey> minor_key;
    if (key.key > 0) minor_key = MinorKey{static_cast<uint8_t>((key.key - 1) % KEY_COUNT)};
    RenderedStems rendered = make(key.style, key.beat, tempo, key.sample_rate, minor_key, run);
    // The engine reads 2 x frames values of every stem and needs at least one frame.
    if (run.stopped() || rendered.frames == 0) return nullptr;
    for (const auto& stem : rendered.stems)
        if (stem.size() / 2 < rendered.frames) return nullptr;
    scale_to_mix_peak(rendered.stems, run);
    if (run.stopped()) return nullptr;
    auto loop = std::make_unique<PreparedLoop>();
    loop->stems = std::move(rendered.stems);
    loop->key = key;
    loop->frames = rendered.frames;
    loop->note_events = loop_note_events(rendered.notes, rendered.frames);

    auto facts = std::make_shared<LoopFacts>();
    facts->key_text = std::move(rendered.key_text);
    facts->chord_text = std::move(rendered.chord_text);
    facts->tempo = rendered.tempo;
    facts->frames = rendered.frames;
    facts->sample_rate = key.sample_rate;
    for (size_t b = 0; b < BARS; ++b)
        facts->bars[b] = {rendered.outline[b].start, rendered.outline[b].section, std::move(rendered.outline[b].chord)};
    trace_outline(*facts, loop->stems, run);
    if (run.stopped()) return nullptr;
    loop->facts = std::move(facts);
    return loop;
}

void publish(LoopSlot& slot, std::unique_ptr<PreparedLoop> loop) {
    // Freed here, after unlocking, never on the audio thread.
    slot.offer_from_worker(std::move(loop)).reset();
}

// ---- the worker ----
// The queue is a bounded ring of sequence-numbered cells (multi-producer,
// lock-free): a producer claims a position with one compare-and-swap, fills
// the cell and publishes it by bumping its sequence number.

GenerationWorker::GenerationWorker(LoopRenderer renderer, std::chrono::milliseconds spare_kept)
    : renderer_(renderer ? std::move(renderer) : LoopRenderer([](const LoopKey& key, const StopCheck& stop) {
          return prepare_loop(key, &make_with_builtin_bank, stop);
      })),
      spare_kept_(spare_kept),
      cells_(new Cell[QUEUE_CAPACITY]) {
    for (size_t i = 0; i < QUEUE_CAPACITY; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
}

GenerationWorker::~GenerationWorker() { stop(); }

void GenerationWorker::start() {
    std::lock_guard<std::mutex> guard(control_);
    if (thread_.joinable()) return;
    stopping_.store(false, std::memory_order_release);
    thread_ = std::thread([this] { run(); });
    accepting_.store(true, std::memory_order_release);
}

void GenerationWorker::stop() {
    std::lock_guard<std::mutex> guard(control_);
    accepting_.store(false, std::memory_order_release);
    wake_waiters();  // an offline block goes on without its loop rather than wait for the join
    if (thread_.joinable()) {
        stopping_.store(true, std::memory_order_release);
        thread_.join();
    }
    // A dropped request has ended too: should the worker run again before a
    // waiter looks, that waiter must not wait for a job that will never come.
    GenerationRequest dropped;
    while (pop(dropped)) {
        if (dropped.slot->view) dropped.slot->view->render_failed(dropped.ticket, RenderFailure::dropped);
        job_ended(*dropped.slot, dropped.ticket);
        dropped = GenerationRequest{};
    }
}

bool GenerationWorker::post(const GenerationRequest& request) noexcept {
    if (!accepting_.load(std::memory_order_acquire)) return false;
    size_t pos = enqueue_pos_.load(std::memory_order_relaxed);
    Cell* cell = nullptr;
    for (;;) {
        cell = &cells_[pos & MASK];
        const size_t seq = cell->sequence.load(std::memory_order_acquire);
        const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
        if (diff == 0) {
            if (enqueue_pos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
        } else if (diff < 0) {
            return false;  // full: the oldest request is still waiting in this cell
        } else {
            pos = enqueue_pos_.load(std::memory_order_relaxed);
        }
    }
    cell->request = request;  // the cell is empty: this only adds a reference to the slot
    cell->sequence.store(pos + 1, std::memory_order_release);
    return true;
}

bool GenerationWorker::pop(GenerationRequest& out) noexcept {
    size_t pos = dequeue_pos_.load(std::memory_order_relaxed);
    Cell* cell = nullptr;
    for (;;) {
        cell = &cells_[pos & MASK];
        const size_t seq = cell->sequence.load(std::memory_order_acquire);
        const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1);
        if (diff == 0) {
            if (dequeue_pos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
        } else if (diff < 0) {
            return false;  // empty
        } else {
            pos = dequeue_pos_.load(std::memory_order_relaxed);
        }
    }
    out = std::move(cell->request);
    cell->sequence.store(pos + QUEUE_CAPACITY, std::memory_order_release);
    return true;
}

// Posters are never asked to wake the worker: a wake-up goes through the
// thread library's condition variable or futex, and on some (winpthreads
// under libstdc++'s atomic wait) that takes locks on the posting audio thread
// and can even miss the sleeper, leaving a request unrendered until the next
// post. The worker looks at the queue in short naps instead; a nap is nothing
// next to the render that follows. Before every look it frees the spares of
// instances that have gone quiet.
void GenerationWorker::run() {
    while (!stopping_.load(std::memory_order_acquire)) {
        busy_.store(true);
        free_idle_spares();
        GenerationRequest request;
        if (pop(request)) {
            handle(request);
            request = GenerationRequest{};  // a slot whose instance is gone is freed here
            busy_.store(false);
            continue;
        }
        busy_.store(false);
        std::this_thread::sleep_for(IDLE_NAP);
    }
}

void GenerationWorker::handle(GenerationRequest& request) {
    LoopSlot& slot = *request.slot;
    // The engine plays only the loop of its newest request: an older one
    // still queued, or one whose instance is gone, would be rendered for
    // nothing while the newest waits behind it.
    if (!slot.alive.load(std::memory_order_acquire) ||
        slot.newest_ticket.load(std::memory_order_acquire) > request.ticket) {
        skipped_.fetch_add(1, std::memory_order_release);
        job_ended(slot, request.ticket);
        return;
    }
    PlayingView* view = slot.view.get();
    if (view) view->render_started(request.ticket);
    const auto began = std::chrono::steady_clock::now();
    // The render stops between two of its pieces once its loop would never be heard.
    const StopCheck stop = [&slot, ticket = request.ticket] { return overtaken(slot, ticket); };
    std::unique_ptr<PreparedLoop> loop;
    // A change of loop fills the buffers of the loop it replaces (the one
    // before, handed back) rather than asking the system for fresh ones.
    std::unique_ptr<PreparedLoop> spare = slot.take_released(request.key);
    job_room = spare ? &spare->stems : nullptr;
    bool failed = false;
    try {
        loop = renderer_(request.key, stop);
    } catch (...) {
        // Out of memory for an absurd setup: nothing to publish, the old loop plays on.
        loop = nullptr;
        failed = true;
    }
    job_room = nullptr;
    spare.reset();
    const bool given_up = !loop && !failed && stop();
    if (loop) {
        loop->ticket = request.ticket;
        // Filed first: once the audio thread plays the loop, its facts are there.
        if (view) view->file_facts(request.ticket, std::move(loop->facts));
        publish(slot, std::move(loop));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        if (view) view->render_made(request.ticket, static_cast<uint32_t>(std::min<int64_t>(ms.count(), UINT32_MAX)));
    } else if (view && !given_up) {
        view->render_failed(request.ticket, failed ? RenderFailure::error : RenderFailure::no_loop);
    }
    (given_up ? given_up_ : rendered_).fetch_add(1, std::memory_order_release);
    job_ended(slot, request.ticket);
    watch(request.slot, request.ticket);
}

void GenerationWorker::watch(const std::shared_ptr<LoopSlot>& slot, uint64_t ticket) {
    const auto now = std::chrono::steady_clock::now();
    for (Watched& w : watched_)
        if (w.slot.lock() == slot) {
            w.ticket = ticket;
            w.ended = now;
            return;
        }
    watched_.push_back({slot, ticket, now});
}

// An instance's spare is kept for the next change of loop only while changes
// come; a quiet one gives its memory back. One whose audio thread has not yet
// taken its newest loop (its host is not calling it) is looked at again later.
void GenerationWorker::free_idle_spares() {
    const auto now = std::chrono::steady_clock::now();
    for (auto w = watched_.begin(); w != watched_.end();) {
        const std::shared_ptr<LoopSlot> slot = w->slot.lock();
        const bool gone = !slot || !slot->alive.load(std::memory_order_acquire);
        if (!gone && (now - w->ended < spare_kept_ || slot->newest_ticket.load(std::memory_order_acquire) > w->ticket)) {
            ++w;
            continue;
        }
        bool offered = false;
        if (!gone) slot->take_spare(offered).reset();  // freed here, after the slot's lock
        if (offered) {
            w->ended = now;
            ++w;
        } else {
            w = watched_.erase(w);
        }
    }
}

// The ticket is written under the waiters' mutex, so a waiter that has just
// found it too small is already asleep when the notification comes.
void GenerationWorker::job_ended(LoopSlot& slot, uint64_t ticket) {
    {
        std::lock_guard<std::mutex> lock(ended_mutex_);
        if (ticket > slot.ended_ticket.load(std::memory_order_relaxed))
            slot.ended_ticket.store(ticket, std::memory_order_release);
    }
    ended_.notify_all();
}

void GenerationWorker::wake_waiters() {
    { std::lock_guard<std::mutex> lock(ended_mutex_); }  // orders the cleared accepting_ before the wake-up
    ended_.notify_all();
}

void GenerationWorker::wait_for(const LoopSlot& slot, uint64_t ticket) {
    std::unique_lock<std::mutex> lock(ended_mutex_);
    ended_.wait(lock, [&] { return slot.ended_ticket.load(std::memory_order_acquire) >= ticket || !running(); });
}

bool GenerationWorker::wait_idle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Queue first, then the busy flag: the worker raises the flag before it pops.
        const bool empty = enqueue_pos_.load() == dequeue_pos_.load();
        if (empty && !busy_.load()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

namespace {
std::atomic<GenerationWorker*> process_worker{nullptr};
std::once_flag process_worker_once;
}  // namespace

GenerationWorker& generation_worker() {
    // Never destroyed: a thread must not be joined from static destructors
    // (under the Windows loader lock that deadlocks); the module's exit entry
    // point stops it instead.
    std::call_once(process_worker_once,
                   [] { process_worker.store(new GenerationWorker(), std::memory_order_release); });
    return *process_worker.load(std::memory_order_acquire);
}

void stop_generation_worker() {
    if (GenerationWorker* worker = process_worker.load(std::memory_order_acquire)) worker->stop();
    // After the worker: no render is under way any more to share out.
    stop_job_pool();
}

}  // namespace korva::plugin
