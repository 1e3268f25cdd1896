#include "render/render.hpp"

#include <algorithm>
#include <cmath>

#include "compose/loop_plan.hpp"
#include "render/sound_queue.hpp"
#include "simd/big_buffer.hpp"

namespace korva {

namespace {

// The stems take over room's buffers. Room given for a loop of the style's
// own tempo is first made to hold the style's longest loop at this rate, so
// that the next loop of the style fits it too.
void take_room(Stems& stems, const Score& score, Stems* room) {
    if (room == nullptr) return;
    if (score.own_tempo) {
        const float slowest = std::fmin(180.0f, std::fmax(60.0f, score.style->tempo_min));
        const uint64_t longest = loop_frames(score.sample_rate, slowest);
        for (std::vector<float>& v : *room)
            if (v.capacity() < 2 * longest) reserve_large(v, 2 * longest);
    }
    for (size_t s = 0; s < STEM_COUNT; ++s) stems[s] = std::move((*room)[s]);
}

void zero_all(Rendered& out, uint64_t frames, const PieceRunner& run) {
    run(STEM_COUNT + 1, [&](size_t i) { make_zeroed(i < STEM_COUNT ? out.stems[i] : out.send, 2 * frames); });
}

}  // namespace

Rendered render(std::span<const QueuedSound> sounds, const Bank& bank, uint64_t frames, const PieceRunner& run,
                Stems* room) {
    Rendered out;
    if (room != nullptr)
        for (size_t s = 0; s < STEM_COUNT; ++s) out.stems[s] = std::move((*room)[s]);
    zero_all(out, frames, run);
    if (run.stopped()) return out;
    render_into(out, sounds, bank, frames, run);
    return out;
}

void render_into(Rendered& out, std::span<const QueuedSound> sounds, const Bank& bank, uint64_t frames,
                 const PieceRunner& run) {
    add_sounds(bind_sounds(sounds, bank, out.stems, out.send), frames, run);
}

Rendered render(const Score& score, const Bank& bank, const PieceRunner& run, Stems* room) {
    Rendered out;
    take_room(out.stems, score, room);
    zero_all(out, score.frames, run);
    if (run.stopped()) return out;
    render_into(out, score.sounds, bank, score.frames, run);
    return out;
}

struct RenderStream::State {
    Rendered out;
    uint64_t frames;
    std::vector<BoundSound> sounds;
    std::unique_ptr<SoundAdder> adder;
};

RenderStream::RenderStream(const Score& score, const Bank& bank, Stems* room) : state_(std::make_unique<State>()) {
    State& st = *state_;
    st.frames = score.frames;
    take_room(st.out.stems, score, room);
    for (std::vector<float>& s : st.out.stems) reserve_large(s, 2 * score.frames);
    reserve_large(st.out.send, 2 * score.frames);
    st.sounds = bind_sounds(score.sounds, bank, st.out.stems, st.out.send);
    st.adder = std::make_unique<SoundAdder>(st.sounds, 0, score.frames);
}

RenderStream::~RenderStream() = default;

void RenderStream::render_until(uint64_t end) {
    State& st = *state_;
    // Within the room given at the start, so no buffer moves. A stretch's
    // zeros (and the kernel's first touch of their pages) are then still in
    // the cache when its sounds are added, where zeros made at the start went
    // back to memory long before.
    const size_t n = 2 * std::min(end, st.frames);
    for (std::vector<float>& s : st.out.stems) s.resize(std::max(s.size(), n));
    st.out.send.resize(std::max(st.out.send.size(), n));
    st.adder->add_until(end);
}

Rendered& RenderStream::out() { return state_->out; }

}  // namespace korva
