#pragma once
// Small fixtures for the engine tests: hand-built loops, output buffers, and a
// renderer that records what it is asked for and can be held back.
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "engine.hpp"
#include "note_output.hpp"

namespace korva::plugin::test {

// A few notes for a loop of `frames` (at least 300): a kick at frame 100 for
// 50 frames, and a piano note from 100 frames before the end to the end.
inline NoteRecord test_notes(uint64_t frames) {
    NoteRecord notes;
    notes.push_back({100, 50, std::nullopt, 0.25f, 0.0f, Instrument::kick, DRUMS});
    notes.push_back({frames - 100, 100, 60.0f, 1.0f, 0.0f, Instrument::piano, MUSIC});
    return notes;
}

// Stem k, frame p: left = (k + 1) + p / 4096, right = -left. Every value is
// distinct and exact in a float. The notes are test_notes.
inline std::unique_ptr<PreparedLoop> make_loop(const LoopKey& key, uint64_t frames) {
    auto loop = std::make_unique<PreparedLoop>();
    loop->key = key;
    loop->frames = frames;
    for (size_t k = 0; k < STEM_COUNT; ++k) {
        loop->stems[k].resize(2 * frames);
        for (uint64_t p = 0; p < frames; ++p) {
            const float v = static_cast<float>(k + 1) + static_cast<float>(p) / 4096.0f;
            loop->stems[k][2 * p] = v;
            loop->stems[k][2 * p + 1] = -v;
        }
    }
    if (frames >= 300) loop->note_events = loop_note_events(test_notes(frames), frames);
    return loop;
}

// Main output plus four stem outputs; buses can be left out or broken.
struct Outputs {
    explicit Outputs(size_t samples) : samples(samples) {
        for (auto& ch : data) ch.assign(samples, 0.0f);
        for (size_t b = 0; b < 5; ++b) {
            pointers[b] = {data[2 * b].data(), data[2 * b + 1].data()};
            buses[b] = OutputBus{pointers[b].data(), 2};
        }
    }
    void clear() {
        for (auto& ch : data) std::fill(ch.begin(), ch.end(), 0.0f);
    }
    ProcessBlock block(bool with_aux = true) const {
        ProcessBlock b;
        b.samples = samples;
        b.main = buses[0];
        if (with_aux) b.aux = std::span<const OutputBus>(buses.data() + 1, 4);
        return b;
    }
    float main(size_t ch, size_t i) const { return data[ch][i]; }
    float aux(size_t stem, size_t ch, size_t i) const { return data[2 * (stem + 1) + ch][i]; }

    size_t samples;
    std::array<std::vector<float>, 10> data;
    std::array<std::array<float*, 2>, 5> pointers{};
    std::array<OutputBus, 5> buses{};
};

// Renders nothing (publishes nothing unless asked to) and records the keys it
// was asked for; hold() makes the next render wait until release().
class Recorder {
public:
    LoopRenderer renderer(bool publish_loops = false, uint64_t frames = 64) {
        return [this, publish_loops, frames](const LoopKey& key, const StopCheck&) -> std::unique_ptr<PreparedLoop> {
            std::unique_lock<std::mutex> lock(mutex_);
            keys_.push_back(key);
            started_ = true;
            cv_.notify_all();
            cv_.wait(lock, [this] { return !held_; });
            if (!publish_loops) return nullptr;
            return make_loop(key, frames);
        };
    }
    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
        started_ = false;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        cv_.notify_all();
    }
    // Waits until a render has begun since hold().
    void wait_started() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return started_; });
    }
    std::vector<LoopKey> keys() {
        std::lock_guard<std::mutex> lock(mutex_);
        return keys_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<LoopKey> keys_;
    bool held_ = false;
    bool started_ = false;
};

}  // namespace korva::plugin::test
