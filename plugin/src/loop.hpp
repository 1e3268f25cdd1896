#pragma once
// The request key, the playable loop and the slot through which finished
// loops travel from the generation worker to the audio thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "korva/product.hpp"

namespace korva::plugin {

struct LoopFacts;
class PlayingView;

// The settings that identify a loop; also the content of a request.
struct LoopKey {
    uint64_t style = 0;        // style index, below STYLE_COUNT
    uint32_t beat = 0;         // beat number 1..9999
    float tempo = 0.0f;        // host tempo in bpm, 0.0 when the host gives none
    float sample_rate = 0.0f;  // Hz
    uint8_t key = 0;           // "Key": 0 the beat's own, 1 + k the k-th minor key (C minor first)

    // Field by field; the floats compare numerically (a NaN equals nothing).
    friend bool operator==(const LoopKey& a, const LoopKey& b) {
        return a.style == b.style && a.beat == b.beat && a.tempo == b.tempo && a.sample_rate == b.sample_rate &&
               a.key == b.key;
    }
};

// A note-on or note-off of the loop's note output, at a frame of the loop.
struct LoopNoteEvent {
    uint64_t frame = 0;  // 0 .. frames - 1
    bool on = false;
    uint8_t channel = 0;   // 0-15
    uint8_t key = 0;       // 0-127
    uint8_t velocity = 0;  // 1-127 for a note-on, 0 for a note-off
};

// A finished loop, normalised and ready to play.
struct PreparedLoop {
    // Interleaved stereo, 2 x frames values each, order Drums, Bass, Music, Voice.
    std::array<std::vector<float>, STEM_COUNT> stems;
    LoopKey key;
    uint64_t ticket = 0;  // the request it was made for (set by the worker)
    uint64_t frames = 0;  // at least 1
    // Its notes in General MIDI, by frame (note-offs first within a frame);
    // every note-on has its note-off.
    std::vector<LoopNoteEvent> note_events;
    // What an editor shows of it; the worker files them in the playing view
    // (null from renderers that make none).
    std::shared_ptr<const LoopFacts> facts;
};

// Shared (reference-counted) by one plug-in instance and the requests it
// posted. The worker offers loops (offer_from_worker), holding the lock just
// for swapping two pointers; the audio thread takes them
// (take_on_audio_thread), in real time only ever trying the lock.
struct LoopSlot {
    // Some thread libraries (winpthreads) build a mutex on its first use, with
    // an allocation; that first use happens here rather than on the audio thread.
    LoopSlot() { std::lock_guard<std::mutex> first_use(mutex); }

    // Worker thread: puts `offered` in the slot and returns what it held, for
    // the caller to free once the lock is released.
    std::unique_ptr<PreparedLoop> offer_from_worker(std::unique_ptr<PreparedLoop> offered) {
        std::lock_guard<std::mutex> lock(mutex);
        loop.swap(offered);
        released = false;
        return offered;
    }

    // Worker thread, before a render: the loop the audio thread has handed
    // back, unless it is for `wanted` (then the audio thread may take it up
    // again at once), for the render to make its stems in; null if none.
    // The instance holds at most that one spare: until its next render, until
    // it has been idle a while (take_spare), or until its end.
    std::unique_ptr<PreparedLoop> take_released(const LoopKey& wanted) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!released || !loop || loop->key == wanted) return nullptr;
        released = false;
        return std::move(loop);
    }

    // Worker thread, once the instance has asked for nothing for a while: the
    // loop handed back, for the caller to free once the lock is released
    // (null if none). `offered` tells whether the slot still holds a loop the
    // audio thread has not taken yet, which will hand back another.
    std::unique_ptr<PreparedLoop> take_spare(bool& offered) {
        std::lock_guard<std::mutex> lock(mutex);
        offered = loop && !released;
        if (!released) return nullptr;
        released = false;
        return std::move(loop);
    }

    // Audio thread: when the slot holds the loop for `wanted` and `current`
    // is not that loop, swaps the two (the old one goes back into the slot, to
    // be freed by the worker) and returns true. In real time (`wait` false) a
    // busy lock means no hand-over this block; offline the lock is waited for.
    bool take_on_audio_thread(const LoopKey& wanted, std::unique_ptr<PreparedLoop>& current, bool wait) {
        std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
        if (wait) {
            lock.lock();
        } else if (!lock.try_lock()) {
            return false;
        }
        if (!loop || !(loop->key == wanted)) return false;
        // A second loop for the key already playing (asked for again after a
        // change and back) is never played: it is a spare.
        if (current && current->key == wanted) {
            released = true;
            return false;
        }
        loop.swap(current);
        released = true;
        return true;
    }

    std::mutex mutex;
    std::unique_ptr<PreparedLoop> loop;  // guarded by mutex
    bool released = false;               // loop is one the audio thread handed back; guarded by mutex

    // Ticket of the instance's newest accepted request (0 before the first).
    // A queued request with a smaller ticket is superseded and not rendered.
    std::atomic<uint64_t> newest_ticket{0};
    // Ticket of the newest request whose job has ended: its loop published,
    // nothing made, skipped, or dropped by a stopping worker. Written by the
    // worker under its end-of-job lock; offline processing waits on it.
    std::atomic<uint64_t> ended_ticket{0};
    // Cleared when the instance goes away; its queued requests are skipped.
    std::atomic<bool> alive{true};
    // Where the worker reports its renders and files their facts; set once by
    // the engine before its first request (null in tests without one).
    std::shared_ptr<PlayingView> view;
};

}  // namespace korva::plugin
