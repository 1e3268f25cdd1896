#include "render/render_context.hpp"

#include <algorithm>

#include "simd/big_buffer.hpp"

namespace korva {

RenderContext::RenderContext(const Bank& bank_in, uint64_t frames_in, float sample_rate_in, float seconds_per_beat_in,
                             float swing_in, uint32_t random_state, const PieceRunner& run, Zeroing zeroing_in,
                             Stems* room)
    : bank(&bank_in),
      frames(frames_in),
      sample_rate(sample_rate_in),
      random{random_state},
      seconds_per_beat(seconds_per_beat_in),
      swing(swing_in),
      zeroing(zeroing_in) {
    if (room != nullptr)
        for (size_t s = 0; s < STEM_COUNT; ++s) stems[s] = std::move((*room)[s]);
    if (zeroing == Zeroing::as_filled) {
        for (std::vector<float>& s : stems) reserve_large(s, 2 * frames);
        reserve_large(send, 2 * frames);
        return;
    }
    run(STEM_COUNT + 1, [this](size_t i) { make_zeroed(i < STEM_COUNT ? stems[i] : send, 2 * frames); });
}

void RenderContext::zero_to(uint64_t frame) {
    if (zeroing == Zeroing::at_once) return;
    // Within the room given at the start, so no buffer moves.
    const size_t n = 2 * std::min(frame, frames);
    for (std::vector<float>& s : stems) s.resize(std::max(s.size(), n));
    send.resize(std::max(send.size(), n));
}

void record_sound(RenderContext& ctx, Instrument instrument, uint64_t stem, uint64_t start, uint64_t planned,
                  std::optional<float> note, float gain, float pan) {
    if (planned == 0 || start >= ctx.frames) return;
    const uint64_t length = std::min(planned, ctx.frames - start);
    ctx.notes->push_back({.start = start,
                          .length = length,
                          .note = note,
                          .gain = gain,
                          .pan = pan,
                          .instrument = instrument,
                          .stem = static_cast<uint8_t>(stem)});
}

}  // namespace korva
