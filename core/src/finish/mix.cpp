#include "korva/mix.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "korva/subnormal.hpp"

namespace korva {

namespace {

constexpr float PEAK_FLOOR = 0.000001f;

float mix_peak(const Stems& stems, size_t from, size_t to) {
    float peak = PEAK_FLOOR;
    for (size_t i = from; i < to; ++i) {
        // The sign of a zero sum does not matter here: only |s| is read.
        const float s = mix_sum(stems[DRUMS][i], stems[BASS][i], stems[MUSIC][i], stems[VOICE][i]);
        const float a = std::fabs(s);
        if (a > peak) peak = a;  // NaN leaves the peak as it was
    }
    return peak;
}

// Stretches of the samples, one piece each; with one thread, the whole.
size_t pieces_for(const PieceRunner& run, size_t n) { return run.width > 1 ? std::min(n, 4 * run.width) : 1; }

}  // namespace

float mix_peak(const Stems& stems, const PieceRunner& run) {
    // The largest of the stretches' peaks is the peak of the whole: taking
    // a maximum is exact in any order.
    const size_t n = stems[DRUMS].size(), pieces = pieces_for(run, n);
    std::vector<float> peaks(pieces, PEAK_FLOOR);
    run(pieces, [&](size_t p) { peaks[p] = mix_peak(stems, n * p / pieces, n * (p + 1) / pieces); });
    float peak = PEAK_FLOOR;
    for (const float a : peaks)
        if (a > peak) peak = a;
    return peak;
}

void scale_to_mix_peak(Stems& stems, const PieceRunner& run) {
    const float scale = MIX_PEAK / mix_peak(stems, run);
    if (run.stopped()) return;  // some stretches' peaks were never taken
    const size_t n = stems[DRUMS].size(), pieces = pieces_for(run, n);
    // A normal value times a scale below 1 may fall below FLT_MIN: each run
    // of samples is flushed while it is in the cache.
    constexpr size_t RUN = 8192;
    run(pieces, [&](size_t p) {
        for (auto& stem : stems) {
            const size_t to = std::min(stem.size(), stem.size() * (p + 1) / pieces);
            for (size_t from = stem.size() * p / pieces; from < to; from += RUN) {
                const size_t end = std::min(to, from + RUN);
                for (size_t i = from; i < end; ++i) stem[i] *= scale;
                flush_subnormals(std::span<float>(stem).subspan(from, end - from));
            }
        }
    });
}

}  // namespace korva
