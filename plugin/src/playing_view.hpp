#pragma once
// What an editor may know of the instance's playback, read-only: which loop
// plays, where it stands, whether it is heard, how the newest render is
// going, and the facts of a loop (its key, chords, bars and a waveform
// outline of each stem).
//
// Threads: the audio thread publishes the playback once per block, and the
// generation thread the render's progress, with atomics alone (no lock, no
// allocation, no waiting on either side of a write). Readers (an editor's
// timer, tests) take a consistent copy with now(), which may retry while a
// write is under way and so is never for the audio thread. Loop facts are
// made by the generation thread together with the loop, never change once
// made, and are fetched by the loop's ticket under a mutex that only the
// generation thread and readers take.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "korva/pieces.hpp"
#include "korva/product.hpp"
#include "korva/song.hpp"
#include "loop.hpp"

namespace korva::plugin {

// A loop as requested: the instance's request number (tickets count from 1)
// and the settings it was made for.
struct LoopIdentity {
    uint64_t ticket = 0;  // 0: no loop
    LoopKey key;
};

enum class RenderStatus : uint8_t {
    idle,       // nothing requested yet
    rendering,  // the newest request waits in the queue or is being rendered
    ready,      // the newest request's loop is made (render_ms: how long it took)
    failed,     // the newest request made no loop (failure: why)
};

enum class RenderFailure : uint8_t {
    none,
    no_loop,  // the generator gave nothing playable
    error,    // the render threw (out of memory for an absurd setup)
    dropped,  // the worker stopped before the request's turn
};

// One consistent reading of the view.
struct PlayingNow {
    LoopIdentity loop;       // the loop that plays (ticket 0 before the first)
    uint64_t frames = 0;     // its length
    uint64_t position = 0;   // the frame it plays next, 0..frames - 1
    bool sounding = false;   // heard, or fading in or out
    uint64_t requested = 0;  // ticket of the newest request (0: none)
    RenderStatus status = RenderStatus::idle;
    uint32_t render_ms = 0;  // ready: the newest render's duration
    RenderFailure failure = RenderFailure::none;
};

// The outline's columns: a fixed number per bar, whatever the size of the
// window that draws them.
inline constexpr size_t COLUMNS_PER_BAR = 16;
inline constexpr size_t OUTLINE_COLUMNS = BARS * COLUMNS_PER_BAR;

struct BarFacts {
    uint64_t start = 0;  // first frame
    Section section = Section::intro;
    std::string chord;   // label, "Em7"
};

// A loop's facts, made with the loop, immutable once shared.
struct LoopFacts {
    std::string key_text;    // "B minor"
    std::string chord_text;  // "Em7 · A7 · Dmaj7 · Bm7"
    float tempo = 0.0f;      // bpm it was made at
    uint64_t frames = 0;
    float sample_rate = 0.0f;
    std::array<BarFacts, BARS> bars{};
    // Per stem (Drums, Bass, Music, Voice), the peak magnitude of either
    // channel over each column: bar b's frames cut into COLUMNS_PER_BAR equal
    // shares, column b * COLUMNS_PER_BAR + c. Of the stems as played before
    // the stem gains.
    std::array<std::array<float, OUTLINE_COLUMNS>, STEM_COUNT> outline{};
};

// Fills facts.outline from interleaved stereo stems of 2 x facts.frames
// values, bars as in facts.bars, a stem a piece. Only reads the stems.
void trace_outline(LoopFacts& facts, const std::array<std::vector<float>, STEM_COUNT>& stems,
                   const PieceRunner& run = {});

// A value one thread writes and others read whole, with atomics alone
// (a sequence lock): the writer never waits, a reader retries while a write
// is under way.
template <typename T>
class Published {
    static_assert(std::is_trivially_copyable_v<T>);
    static constexpr size_t WORDS = (sizeof(T) + 7) / 8;

public:
    // One writer at a time.
    void store(const T& value) noexcept {
        std::array<uint64_t, WORDS> w{};
        std::memcpy(w.data(), &value, sizeof(T));
        const uint64_t s = sequence_.load(std::memory_order_relaxed);
        sequence_.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (size_t i = 0; i < WORDS; ++i) words_[i].store(w[i], std::memory_order_relaxed);
        sequence_.store(s + 2, std::memory_order_release);
    }
    T load() const noexcept {
        std::array<uint64_t, WORDS> w{};
        for (;;) {
            const uint64_t s = sequence_.load(std::memory_order_acquire);
            if (s & 1) continue;
            for (size_t i = 0; i < WORDS; ++i) w[i] = words_[i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == s) break;
        }
        T value;
        std::memcpy(static_cast<void*>(&value), w.data(), sizeof(T));
        return value;
    }

private:
    std::atomic<uint64_t> sequence_{0};
    std::array<std::atomic<uint64_t>, WORDS> words_{};
};

class PlayingView {
public:
    // What the audio thread publishes.
    struct Playback {
        LoopIdentity loop;
        uint64_t frames = 0;
        uint64_t position = 0;
        uint64_t requested = 0;
        bool sounding = false;
    };

    // Readers, never the audio thread.
    PlayingNow now() const noexcept;
    // The facts of the loop with this ticket; null when it made none, or when
    // they were let go (only the playing loop's and newer ones are kept).
    std::shared_ptr<const LoopFacts> facts(uint64_t ticket) const;

    // Audio thread, once per block.
    void publish(const Playback& playback) noexcept { playback_.store(playback); }
    // Generation thread (or a stopping worker's caller, once the thread is joined).
    void render_started(uint64_t ticket) noexcept { report_.store({ticket, Phase::started, 0, RenderFailure::none}); }
    void render_made(uint64_t ticket, uint32_t ms) noexcept { report_.store({ticket, Phase::made, ms, RenderFailure::none}); }
    void render_failed(uint64_t ticket, RenderFailure why) noexcept { report_.store({ticket, Phase::failed, 0, why}); }
    // Generation thread, before the loop is handed over: keeps its facts.
    void file_facts(uint64_t ticket, std::shared_ptr<const LoopFacts> facts);

private:
    enum class Phase : uint8_t { started, made, failed };
    struct Report {
        uint64_t ticket = 0;
        Phase phase = Phase::started;
        uint32_t ms = 0;
        RenderFailure failure = RenderFailure::none;
    };
    // Facts kept beyond the playing loop's: a burst of unplayed renders
    // lets the oldest go.
    static constexpr size_t FACTS_KEPT = 8;

    Published<Playback> playback_;
    Published<Report> report_;
    mutable std::mutex facts_mutex_;
    std::vector<std::pair<uint64_t, std::shared_ptr<const LoopFacts>>> facts_;  // by ticket, oldest first
};

}  // namespace korva::plugin
