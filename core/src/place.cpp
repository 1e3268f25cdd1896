#include "place.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "math/cr_math.hpp"
#include "numeric.hpp"

namespace korva {

uint64_t place(RenderContext& ctx, uint64_t stem, uint64_t offset, uint64_t length, float semitones,
               uint64_t start_frame, const Placement& shape) {
    const float max_seconds = shape.seconds, gain = shape.gain, pan = shape.pan, send = shape.send;
    const float cutoff_hz = shape.cutoff;
    if (stem >= ctx.stems.size()) std::abort();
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
    float s1 = 0.0f, s2 = 0.0f;

    const float* s = bank.samples.data() + offset;
    float* out = ctx.stems[stem].data();
    float* bus = ctx.send.data();
    const double dstep = step;
    double pos = 0.0;
    for (uint64_t k = 0; k < planned; ++k) {
        const uint64_t i = static_cast<uint64_t>(pos);
        if (start_frame + k >= ctx.frames || start_frame + k < start_frame) break;
        if (i + 1 >= length) break;
        const float pm1 = i == 0 ? 0.0f : s[i - 1];
        const float p0 = s[i];
        const float p1 = s[i + 1];
        const float p2 = s[std::min(i + 2, length - 1)];
        const float t = static_cast<float>(pos - static_cast<double>(i));
        float y =
            p0 + 0.5f * t *
                     ((p1 - pm1) + t * ((2.0f * pm1 - 5.0f * p0 + 4.0f * p1 - p2) + t * (3.0f * (p0 - p1) + p2 - pm1)));
        if (lowpass) {
            s1 = s1 + a * (y - s1);
            s2 = s2 + a * (s1 - s2);
            y = s2;
        }
        const float g = std::min(static_cast<float>(planned - k) / fade, 1.0f);
        const float l = y * g * left;
        const float r = y * g * right;
        const uint64_t at = 2 * (start_frame + k);
        out[at] += l;
        out[at + 1] += r;
        if (send > 0.0f) {
            bus[at] += l * send;
            bus[at + 1] += r * send;
        }
        pos = pos + dstep;
    }
    return planned;
}

void place_nth(RenderContext& ctx, uint64_t stem, std::string_view name, uint64_t index, float semitones,
               uint64_t start_frame, const Placement& shape) {
    const auto entries = ctx.bank->named(name);
    if (entries.empty()) return;
    const Sound& snd = ctx.bank->sounds[entries[index % entries.size()]];
    const uint64_t planned = place(ctx, stem, snd.offset, snd.length, semitones, start_frame, shape);
    // An unpitched hit (pitch 0) sounds no note, however it is transposed.
    const std::optional<float> note = snd.pitch != 0.0f ? std::optional<float>(snd.pitch + semitones) : std::nullopt;
    note_sound(ctx, name, stem, start_frame, planned, note, shape.gain, shape.pan);
}

void place_at_note(RenderContext& ctx, uint64_t stem, std::string_view name, float note, uint64_t start_frame,
                   const Placement& shape) {
    const auto entries = ctx.bank->named(name);
    if (entries.empty()) return;
    const Sound* best = &ctx.bank->sounds[entries[0]];
    float best_dist = std::fabs(best->pitch - note);
    for (uint32_t e : entries) {
        const Sound& snd = ctx.bank->sounds[e];
        const float dist = std::fabs(snd.pitch - note);
        if (dist < best_dist) {
            best = &snd;
            best_dist = dist;
        }
    }
    const uint64_t planned = place(ctx, stem, best->offset, best->length, note - best->pitch, start_frame, shape);
    note_sound(ctx, name, stem, start_frame, planned, note, shape.gain, shape.pan);
}

}  // namespace korva
