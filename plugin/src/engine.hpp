#pragma once
// The playback engine: the plug-in's audio routine. Per block it requests a
// new loop when the settings change (at most about four times a second),
// takes over a finished loop that matches the newest request, follows the host
// transport or the held notes, and writes every stem with its smoothed gain and
// a 5 ms fade to its own output and their sum to the main output. The loop's
// notes go to the note output (when there is one) at the samples that play them.
//
// Threads: the constructors and the destructor run on a host thread;
// initialize, reset and process (and its steps) run on the audio thread and
// are serialised by the host layer. In real time, process never allocates,
// frees, waits or locks; it only tries the loop slot's lock. Offline it waits
// for the loop of its newest request, so that an export sounds as if
// generation took no time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "generation.hpp"
#include "loop.hpp"
#include "note_output.hpp"
#include "params.hpp"
#include "playing_view.hpp"

namespace korva::plugin {

// One output bus as the host hands it: `channel_count` channel pointers, each
// to `samples` floats. A bus with fewer than two channels, or with a null
// channel pointer among the first two, is not written.
struct OutputBus {
    float* const* channels = nullptr;
    uint32_t channel_count = 0;
};

struct Transport {
    bool playing = false;
    std::optional<double> tempo;       // bpm
    std::optional<int64_t> position;   // song position at the block start, in samples
};

enum class NoteEventKind : uint8_t { note_on, note_off, other };

// Only the kind matters; the other fields are carried for the host layer.
struct NoteEvent {
    NoteEventKind kind = NoteEventKind::other;
    uint32_t sample_offset = 0;
    int16_t channel = 0;
    int16_t note = 0;
    float velocity = 0.0f;
};

// A note the engine sends: a key of a channel struck or ended at a sample of
// the block.
struct NoteOut {
    uint32_t sample_offset = 0;
    bool on = false;
    uint8_t channel = 0;   // 0-15; channel 10 (9 here) is the drum kit
    uint8_t key = 0;       // 0-127
    uint8_t velocity = 0;  // 1-127 for a note-on, 0 for a note-off
};

// Where the loop's notes go: the host layer's event output. Called on the
// audio thread, in time order; it must not allocate or wait.
class NoteSink {
public:
    virtual void send(const NoteOut& note) = 0;

protected:
    ~NoteSink() = default;
};

// The main output is written in full (silence included). A stem output is
// written only at samples where the loop sounds, so the host layer hands the
// aux buses in cleared to silence.
struct ProcessBlock {
    size_t samples = 0;               // may be 0
    OutputBus main;                   // stereo mix
    std::span<const OutputBus> aux;   // none, or Drums, Bass, Music, Voice (pre-cleared)
    Transport transport;
    std::span<const NoteEvent> notes;  // in order, all within this block
    // The loop's notes, in step with the sound; none when the host takes no notes.
    NoteSink* note_out = nullptr;
    // The host renders offline (an export, a bounce, a freeze) and waits for
    // each block, at whatever speed: the block waits for the loop it asks for.
    bool offline = false;
};

enum class ProcessStatus : uint8_t {
    keep_alive,  // keep calling even while silent (an infinite tail to a VST3 host)
};

// The song position in samples as the host layer derives it: samples when
// known; else seconds x rate; else beats / tempo x 60 x rate (tempo > 0);
// products rounded half away from zero, NaN gives 0, saturating at the int64
// range; none when the host reports none of these.
std::optional<int64_t> host_position(std::optional<int64_t> samples, std::optional<double> seconds,
                                     std::optional<double> beats, std::optional<double> tempo,
                                     double sample_rate);

// What plays blocks: the engine, or a stand-in in tests of what feeds it.
class BlockProcessor {
public:
    virtual ProcessStatus process(const ProcessBlock& block) = 0;

protected:
    ~BlockProcessor() = default;
};

class PlaybackEngine final : public BlockProcessor {
public:
    // Posts requests to the process-wide worker (started here if needed).
    explicit PlaybackEngine(std::shared_ptr<BeatParams> params = std::make_shared<BeatParams>());
    // Posts requests to `worker`, which must outlive this object (tests, tools).
    PlaybackEngine(std::shared_ptr<BeatParams> params, GenerationWorker& worker);
    // Releases the current loop; queued requests of this instance are skipped.
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // Takes the host sample rate (a rate that is not finite and positive
    // keeps the previous one) and forces a new request on the next block.
    void initialize(float sample_rate);
    // Position 0, no held notes, fade 0.0.
    void reset();
    ProcessStatus process(const ProcessBlock& block) override;

    BeatParams& params() { return *params_; }
    const std::shared_ptr<BeatParams>& shared_params() const { return params_; }
    const std::shared_ptr<LoopSlot>& loop_slot() const { return loop_slot_; }
    // What plays, for an editor: published at the end of every block.
    const PlayingView& playing_view() const { return *view_; }

    // State, for the host layer's diagnostics, tests and tools.
    const PreparedLoop* current_loop() const { return current_loop_.get(); }
    const LoopKey& last_request() const { return last_request_; }
    uint64_t request_countdown() const { return request_countdown_; }
    uint64_t position() const { return position_; }
    float sample_rate() const { return sample_rate_; }
    uint32_t held_notes() const { return held_notes_; }
    float fade() const { return fade_; }

private:
    // The steps of process, in their order.
    void request_when_due(const LoopKey& key, uint64_t samples);
    void wait_for_newest_loop();
    bool take_over_offered_loop(bool offline);  // true: a new loop
    void count_held_notes(std::span<const NoteEvent> notes);
    bool follow_transport(const Transport& transport);  // true: the loop sounds
    void send_notes(const ProcessBlock& block, bool audible, bool new_loop);
    void play(const ProcessBlock& block, bool audible);
    void publish_playback(bool audible) noexcept;

    std::shared_ptr<BeatParams> params_;
    std::shared_ptr<PlayingView> view_;
    std::shared_ptr<LoopSlot> loop_slot_;
    std::unique_ptr<PreparedLoop> current_loop_;
    LoopKey last_request_{};
    uint64_t request_countdown_ = 0;
    uint64_t position_ = 0;
    float sample_rate_ = 44100.0f;
    uint32_t held_notes_ = 0;
    float fade_ = 0.0f;

    // The note output: the keys it has struck and not yet ended, and the
    // loop frame at which it would go on (a block starting elsewhere is a jump).
    SoundingNotes sounding_;
    uint64_t notes_next_frame_ = 0;

    GenerationWorker* worker_;
    uint64_t tickets_ = 0;
};

}  // namespace korva::plugin
