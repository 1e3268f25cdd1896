#include "render/sub_voice.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "korva/cr_math.hpp"
#include "korva/numeric.hpp"
#include "render/sound_queue.hpp"
#include "simd/vec.hpp"

namespace korva {

namespace {
constexpr float SWEEP_DEPTH = 2.2f;  // starts at 3.2 x f0
constexpr float SWEEP_TAU = 0.018f;  // seconds
constexpr float ATTACK_S = 0.002f;
constexpr float RELEASE_S = 0.03f;
constexpr float DRIVE_CEILING = 1.6f;  // heavier drive is not compensated further
constexpr float TWO_PI = 6.2831855f;
}  // namespace

void step_sub(const BoundSubNote& note, SubCursor& cursor, uint64_t steps, bool adding) {
    const float sr = note.sample_rate, f0 = note.f0, seconds = note.seconds, level = note.level;
    const float drive = note.drive;
    const uint64_t n = note.n;
    const float release_frames = RELEASE_S * sr;
    const float compensation = std::min(drive, DRIVE_CEILING);
    float phase = cursor.phase;
    // In blocks: the exponentials, the sine and the clip each go through the
    // vector forms, and the envelope runs four frames at a time; only the
    // phase runs sample by sample. When nothing is added, only the phase is
    // moved on.
    constexpr uint64_t BLOCK = 256;
    float t[BLOCK], sweep[BLOCK], decay[BLOCK], wave[BLOCK];
    const uint64_t end = cursor.done + steps;
    for (uint64_t first = cursor.done; first < end; first += BLOCK) {
        const size_t m = static_cast<size_t>(std::min(end - first, BLOCK));
        const size_t whole = m - m % 4;
        frame_numbers(first, m, t);
        for (size_t j = 0; j < whole; j += 4) {
            const simd::Floats<4> tj = simd::load<simd::Floats<4>>(t + j) / sr;
            simd::store(t + j, tj);
            simd::store(sweep + j, tj / -SWEEP_TAU);
        }
        for (size_t j = whole; j < m; ++j) {
            t[j] = t[j] / sr;
            sweep[j] = t[j] / -SWEEP_TAU;
        }
        // The sweep falls with every frame, and within some twenty time
        // constants 1 + SWEEP_DEPTH * sweep rounds to 1: where it does at a
        // block's first frame, it does at every later one, and the steps
        // are all f0 / sr without the exponentials.
        if (math::exp(sweep[0]) * SWEEP_DEPTH + 1.0f == 1.0f) {
            std::fill(sweep, sweep + m, 1.0f * f0 / sr);
        } else {
            math::exp(sweep, sweep, m);
            // The steps first, four at a time, so that the phase's chain is
            // only its sums.
            for (size_t j = 0; j < whole; j += 4)
                simd::store(sweep + j, (simd::load<simd::Floats<4>>(sweep + j) * SWEEP_DEPTH + 1.0f) * f0 / sr);
            for (size_t j = whole; j < m; ++j) sweep[j] = (sweep[j] * SWEEP_DEPTH + 1.0f) * f0 / sr;
        }
        // The phase never falls below 0, and below 1 it less its floor is
        // itself: the floor is taken only where it wraps.
        for (size_t j = 0; j < m; ++j) {
            phase += sweep[j];
            if (__builtin_expect(phase >= 1.0f, 0)) phase -= floorf(phase);
            wave[j] = TWO_PI * phase;
        }
        if (!adding) continue;
        for (size_t j = 0; j < m; ++j) decay[j] = -2.0f * t[j] / seconds;
        math::exp(decay, decay, m);
        math::sin(wave, wave, m);
        // Frames left before the note's end, as floats: n - i fits an int too.
        const int left0 = static_cast<int>(n - first);
        for (size_t j = 0; j < whole; j += 4) {
            const int l = left0 - static_cast<int>(j);
            const simd::Floats<4> left =
                __builtin_convertvector((simd::Ints<4>{l, l - 1, l - 2, l - 3}), simd::Floats<4>);
            const simd::Floats<4> a = simd::min_one(simd::load<simd::Floats<4>>(t + j) / ATTACK_S);
            const simd::Floats<4> r = simd::min_one(left / release_frames);
            const simd::Floats<4> env = a * (r * simd::load<simd::Floats<4>>(decay + j));
            simd::store(wave + j, simd::load<simd::Floats<4>>(wave + j) * env * drive);
        }
        for (size_t j = whole; j < m; ++j) {
            const uint64_t i = first + j;
            const float a = std::min(t[j] / ATTACK_S, 1.0f);
            const float r = std::min(static_cast<float>(n - i) / release_frames, 1.0f);
            const float env = a * (r * decay[j]);
            wave[j] = wave[j] * env * drive;
        }
        math::tanh(wave, wave, m);
        float* out = note.out + 2 * first;
        for (size_t j = 0; j < m; ++j) {
            const float y = wave[j] / compensation * level;
            out[2 * j] += y;
            out[2 * j + 1] += y;
        }
    }
    cursor.phase = phase;
    cursor.done = end;
}

}  // namespace korva
