#include "compose/synth_notes.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "korva/numeric.hpp"
#include "korva/product.hpp"

namespace korva {

namespace {
// -11, -5, 0, +6 and +12 cents.
constexpr std::array<float, 5> DETUNE = {0.9936663f, 0.997116f, 1.0f, 1.0034717f, 1.0069555f};
}  // namespace

void saw_voice(Composer& ctx, uint64_t stem, float note, uint64_t start, const SawShape& shape) {
    // The start phases are drawn first and always, so an empty note still
    // moves the stream on by five.
    std::array<float, 5> phase;
    for (float& p : phase) p = ctx.random.next_unit();

    if (stem >= STEM_COUNT) std::abort();
    const float sr = ctx.sample_rate;
    const uint64_t n = sat_u64(shape.seconds * sr);
    if (n == 0) return;

    const float f0 = note_hz(note);
    std::array<float, 5> inc;
    for (size_t k = 0; k < 5; ++k) inc[k] = f0 * DETUNE[k] / sr;

    // Frames before the loop end; a note is cut there, never wrapped.
    const uint64_t count = start >= ctx.frames ? 0 : std::min(n, ctx.frames - start);
    if (count == 0) return;
    note_sound(ctx, Instrument::saw, stem, start, n, note, shape.level, 0.0f);
    ctx.queue.push_back(QueuedSawNote{.start = start,
                                      .count = count,
                                      .n = n,
                                      .phase = phase,
                                      .inc = inc,
                                      .level = shape.level,
                                      .cutoff = shape.cutoff,
                                      .sweep = shape.sweep,
                                      .width = shape.width,
                                      .send = shape.send,
                                      .sample_rate = sr,
                                      .stem = static_cast<uint8_t>(stem)});
}

void sub_voice(Composer& ctx, float note, uint64_t start, float seconds, float level, float drive) {
    const float sr = ctx.sample_rate;
    const float f0 = note_hz(note);
    const uint64_t n = sat_u64(seconds * sr);
    if (n == 0 || start >= ctx.frames) return;
    // Cut at the loop end, never wrapped.
    const uint64_t count = std::min(n, ctx.frames - start);
    note_sound(ctx, Instrument::sub, BASS, start, n, note, level, 0.0f);
    ctx.queue.push_back(QueuedSubNote{.start = start,
                                      .count = count,
                                      .n = n,
                                      .f0 = f0,
                                      .seconds = seconds,
                                      .level = level,
                                      .drive = drive,
                                      .sample_rate = sr});
}

}  // namespace korva
