#include "engine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "korva/numeric.hpp"
#include "korva/subnormal.hpp"

namespace korva::plugin {

namespace {

// A host tempo that is not a finite positive number counts as none: a NaN in
// the key would differ from every earlier request and never let a loop play.
float key_tempo(const std::optional<double>& tempo) {
    if (!tempo) return 0.0f;
    const double t = *tempo;
    if (!(t > 0.0) || !(t <= static_cast<double>(std::numeric_limits<float>::max()))) return 0.0f;
    return static_cast<float>(t);
}

// Position modulo the loop length, taken non-negative (-1 gives frames - 1).
uint64_t wrap_position(int64_t position, uint64_t frames) {
    if (position >= 0) return static_cast<uint64_t>(position) % frames;
    const uint64_t back = static_cast<uint64_t>(-(position + 1)) % frames;  // no overflow at INT64_MIN
    return frames - 1 - back;
}

bool writable(const OutputBus& bus) {
    return bus.channels != nullptr && bus.channel_count >= 2 && bus.channels[0] != nullptr &&
           bus.channels[1] != nullptr;
}

int64_t round_to_i64(double x) {
    if (std::isnan(x)) return 0;
    const double r = std::round(x);  // halves away from zero
    if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

}  // namespace

std::optional<int64_t> host_position(std::optional<int64_t> samples, std::optional<double> seconds,
                                     std::optional<double> beats, std::optional<double> tempo, double sample_rate) {
    if (samples) return samples;
    if (seconds) return round_to_i64(*seconds * sample_rate);
    if (beats && tempo) return round_to_i64(*beats / *tempo * 60.0 * sample_rate);
    return std::nullopt;
}

PlaybackEngine::PlaybackEngine(std::shared_ptr<BeatParams> params)
    : PlaybackEngine(std::move(params), generation_worker()) {
    worker_->start();
}

PlaybackEngine::PlaybackEngine(std::shared_ptr<BeatParams> params, GenerationWorker& worker)
    : params_(params ? std::move(params) : std::make_shared<BeatParams>()),
      view_(std::make_shared<PlayingView>()),
      loop_slot_(std::make_shared<LoopSlot>()),
      worker_(&worker) {
    loop_slot_->view = view_;
    params_->prepare_smoothers(sample_rate_);
}

PlaybackEngine::~PlaybackEngine() { loop_slot_->alive.store(false, std::memory_order_release); }

void PlaybackEngine::initialize(float sample_rate) {
    if (std::isfinite(sample_rate) && sample_rate > 0.0f) sample_rate_ = sample_rate;
    last_request_ = LoopKey{0, 0, 0.0f, 0.0f};
    params_->prepare_smoothers(sample_rate_);
}

void PlaybackEngine::reset() {
    position_ = 0;
    held_notes_ = 0;
    fade_ = 0.0f;
}

ProcessStatus PlaybackEngine::process(const ProcessBlock& block) {
    const LoopKey key{params_->style_index(), params_->beat_number(), key_tempo(block.transport.tempo), sample_rate_,
                      params_->key_choice()};
    params_->update_smoother_targets();
    request_when_due(key, block.samples);
    if (block.offline) wait_for_newest_loop();
    const bool new_loop = take_over_offered_loop(block.offline);
    count_held_notes(block.notes);
    const bool audible = follow_transport(block.transport);
    send_notes(block, audible, new_loop);
    if (block.samples > 0) play(block, audible);
    publish_playback(audible);
    return ProcessStatus::keep_alive;
}

void PlaybackEngine::publish_playback(bool audible) noexcept {
    PlayingView::Playback p;
    p.requested = tickets_;
    if (const PreparedLoop* loop = current_loop_.get()) {
        p.loop = {loop->ticket, loop->key};
        p.frames = loop->frames;
        p.position = position_ < loop->frames ? position_ : 0;  // play() wraps it there next
        p.sounding = audible || fade_ > 0.0f;
    }
    view_->publish(p);
}

// Counts down, and requests when allowed and the key changed. A post the
// worker refuses leaves the last request as it was, so the same key is asked
// for again once the countdown has run out.
void PlaybackEngine::request_when_due(const LoopKey& key, uint64_t samples) {
    const uint64_t old = request_countdown_;
    request_countdown_ = samples >= old ? 0 : old - samples;
    if (old > samples || key == last_request_) return;
    request_countdown_ = sat_u64(0.25f * sample_rate_);
    const GenerationRequest request{key, loop_slot_, tickets_ + 1};
    if (worker_->post(request)) {
        ++tickets_;
        last_request_ = key;
        loop_slot_->newest_ticket.store(tickets_, std::memory_order_release);
    }
}

// Offline the host waits for us: wait until the job for the newest request
// has ended, so its loop is taken over in this very block. The countdown runs
// in samples, so the result is the same at any host speed.
void PlaybackEngine::wait_for_newest_loop() {
    const bool newest_missing = !current_loop_ || !(current_loop_->key == last_request_);
    if (tickets_ > 0 && newest_missing) worker_->wait_for(*loop_slot_, tickets_);
}

// A loop made for the newest request replaces the current one, from silence.
bool PlaybackEngine::take_over_offered_loop(bool offline) {
    if (!loop_slot_->take_on_audio_thread(last_request_, current_loop_, offline)) return false;
    fade_ = 0.0f;
    return true;
}

// The first key pressed while none is held restarts the loop from the top.
void PlaybackEngine::count_held_notes(std::span<const NoteEvent> notes) {
    for (const NoteEvent& e : notes) {
        if (e.kind == NoteEventKind::note_on) {
            if (held_notes_ == 0) position_ = 0;
            ++held_notes_;
        } else if (e.kind == NoteEventKind::note_off) {
            if (held_notes_ > 0) --held_notes_;
        }
    }
}

// A running transport sounds the loop at its song position; a stopped one
// only while keys are held.
bool PlaybackEngine::follow_transport(const Transport& transport) {
    if (!transport.playing) return held_notes_ > 0;
    if (transport.position && current_loop_) position_ = wrap_position(*transport.position, current_loop_->frames);
    return true;
}

// The loop's notes over the frames this block plays, at the samples that play
// them. Whatever still sounds is ended at the block's first sample when the
// loop goes quiet (transport stopped, last key released), when another loop
// takes over, or when the position jumps; a note under way at a jump or
// a new start is not struck late, the next one is.
void PlaybackEngine::send_notes(const ProcessBlock& block, bool audible, bool new_loop) {
    NoteSink* sink = block.note_out;
    const PreparedLoop* loop = current_loop_.get();
    if (sink == nullptr) {
        sounding_.end_all([](uint8_t, uint8_t) {});  // no one to tell: start clean when a sink appears
        return;
    }
    // play() starts again from frame 0 when the position is past the loop's end.
    const uint64_t start = loop && position_ < loop->frames ? position_ : 0;
    if (!audible || !loop || new_loop || start != notes_next_frame_) {
        sounding_.end_all([sink](uint8_t channel, uint8_t key) { sink->send({0, false, channel, key, 0}); });
    }
    if (!audible || !loop || block.samples == 0) return;

    const std::vector<LoopNoteEvent>& events = loop->note_events;
    auto next = std::lower_bound(events.begin(), events.end(), start,
                                 [](const LoopNoteEvent& e, uint64_t frame) { return e.frame < frame; });
    uint64_t frame = start;
    uint64_t offset = 0;  // the sample at which `frame` plays
    while (offset < block.samples) {
        const uint64_t until = std::min(loop->frames, frame + (block.samples - offset));
        for (; next != events.end() && next->frame < until; ++next) {
            const auto at = static_cast<uint32_t>(offset + (next->frame - frame));
            if (next->on) {
                if (sounding_.sounding(next->channel, next->key)) sink->send({at, false, next->channel, next->key, 0});
                sounding_.strike(next->channel, next->key);
                sink->send({at, true, next->channel, next->key, next->velocity});
            } else if (sounding_.sounding(next->channel, next->key)) {
                sounding_.end(next->channel, next->key);
                sink->send({at, false, next->channel, next->key, 0});
            }
        }
        offset += until - frame;
        frame = until;
        if (frame == loop->frames) {
            frame = 0;
            next = events.begin();
        }
    }
    notes_next_frame_ = frame;
}

// Frame by frame: every stem with its smoothed gain and the fade to its own
// output, and their sum to the main output.
void PlaybackEngine::play(const ProcessBlock& block, bool audible) {
    const uint64_t n = block.samples;
    const float step = 1.0f / (sample_rate_ * 0.005f);
    const bool main_ok = writable(block.main);
    float* const main_l = main_ok ? block.main.channels[0] : nullptr;
    float* const main_r = main_ok ? block.main.channels[1] : nullptr;
    std::array<float*, STEM_COUNT> aux_l{};
    std::array<float*, STEM_COUNT> aux_r{};
    for (size_t k = 0; k < STEM_COUNT && k < block.aux.size(); ++k) {
        if (!writable(block.aux[k])) continue;
        aux_l[k] = block.aux[k].channels[0];
        aux_r[k] = block.aux[k].channels[1];
    }
    const std::array<Param*, STEM_COUNT> gain_params = params_->gains();
    std::array<LinearSmoother*, STEM_COUNT> smoothers{};
    for (size_t k = 0; k < STEM_COUNT; ++k) smoothers[k] = &gain_params[k]->smoother();
    const PreparedLoop* loop = current_loop_.get();

    for (uint64_t i = 0; i < n; ++i) {
        fade_ = audible ? std::min(fade_ + step, 1.0f) : std::max(fade_ - step, 0.0f);
        std::array<float, STEM_COUNT> gain{};
        for (size_t k = 0; k < STEM_COUNT; ++k) gain[k] = smoothers[k]->next();

        float mix_l = 0.0f;
        float mix_r = 0.0f;
        if (fade_ > 0.0f && loop) {
            if (position_ >= loop->frames) position_ = 0;
            for (size_t k = 0; k < STEM_COUNT; ++k) {
                const float a = gain[k] * fade_;
                // A gain ramping to or from silence takes quiet samples
                // below FLT_MIN: they go out as zeros.
                const float left = flush_subnormal(loop->stems[k][2 * position_] * a);
                const float right = flush_subnormal(loop->stems[k][2 * position_ + 1] * a);
                if (aux_l[k]) {
                    aux_l[k][i] = left;
                    aux_r[k][i] = right;
                }
                mix_l += left;
                mix_r += right;
            }
            ++position_;
        }
        if (main_ok) {
            // Normal values of opposite signs may sum to below FLT_MIN.
            main_l[i] = flush_subnormal(mix_l);
            main_r[i] = flush_subnormal(mix_r);
        }
    }
}

}  // namespace korva::plugin
