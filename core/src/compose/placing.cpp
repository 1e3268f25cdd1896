#include "compose/placing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "korva/cr_math.hpp"
#include "korva/numeric.hpp"
#include "korva/product.hpp"

namespace korva {

uint64_t place(Composer& ctx, uint64_t stem, uint64_t offset, uint64_t length, float semitones, uint64_t start_frame,
               const Placement& shape) {
    const float max_seconds = shape.seconds, gain = shape.gain, pan = shape.pan, send = shape.send;
    const float cutoff_hz = shape.cutoff;
    if (stem >= STEM_COUNT) std::abort();
    const Bank& bank = *ctx.bank;
    if (offset > bank.samples.size() || length > bank.samples.size() - offset) std::abort();
    const float sr = ctx.sample_rate;

    const float ratio = math::exp2(semitones / 12.0f);
    const float step = ratio * bank.rate / sr;
    const uint64_t planned = std::min(sat_u64(max_seconds * sr), sat_u64((static_cast<float>(length) - 2.0f) / step));
    if (planned == 0) return 0;

    const float fade = std::max(std::min(0.02f * sr, 0.5f * static_cast<float>(planned)), 1.0f);
    const float left = std::min(1.0f - pan, 1.0f) * gain;
    const float right = std::min(1.0f + pan, 1.0f) * gain;
    const bool lowpass = cutoff_hz < 15000.0f;
    const float a = lowpass ? 1.0f - math::exp(-6.2831855f * cutoff_hz / sr) : 0.0f;

    // Cut at the loop's last frame; a start at or past it places nothing.
    if (start_frame >= ctx.frames) return planned;
    // planned >= 1 and planned <= (length - 2) / step make length at least 2,
    // which the interpolation's taps need.
    ctx.queue.push_back(QueuedPlacement{.offset = offset,
                                        .length = length,
                                        .start = start_frame,
                                        .limit = std::min(planned, ctx.frames - start_frame),
                                        .planned = planned,
                                        .step = step,
                                        .fade = fade,
                                        .left = left,
                                        .right = right,
                                        .send = send,
                                        .a = a,
                                        .lowpass = lowpass,
                                        .stem = static_cast<uint8_t>(stem)});
    return planned;
}

void place_nth(Composer& ctx, uint64_t stem, std::string_view name, uint64_t index, float semitones,
               uint64_t start_frame, const Placement& shape) {
    const auto entries = ctx.bank->named(name);
    if (entries.empty()) return;
    const Recording& rec = ctx.bank->sounds[entries[index % entries.size()]];
    const uint64_t planned = place(ctx, stem, rec.offset, rec.length, semitones, start_frame, shape);
    // An unpitched hit (pitch 0) sounds no note, however it is transposed.
    const std::optional<float> note = rec.pitch != 0.0f ? std::optional<float>(rec.pitch + semitones) : std::nullopt;
    note_sound(ctx, name, stem, start_frame, planned, note, shape.gain, shape.pan);
}

void place_at_note(Composer& ctx, uint64_t stem, std::string_view name, float note, uint64_t start_frame,
                   const Placement& shape) {
    const auto entries = ctx.bank->named(name);
    if (entries.empty()) return;
    const Recording* best = &ctx.bank->sounds[entries[0]];
    float best_dist = std::fabs(best->pitch - note);
    for (uint32_t e : entries) {
        const Recording& rec = ctx.bank->sounds[e];
        const float dist = std::fabs(rec.pitch - note);
        if (dist < best_dist) {
            best = &rec;
            best_dist = dist;
        }
    }
    const uint64_t planned = place(ctx, stem, best->offset, best->length, note - best->pitch, start_frame, shape);
    note_sound(ctx, name, stem, start_frame, planned, note, shape.gain, shape.pan);
}

}  // namespace korva
