#include "pitch.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace bank_tool {

namespace {

constexpr double RATE = 32000.0;
constexpr double PI = 3.14159265358979323846;

// Magnitude of the windowed signal's spectrum at `hz` (Goertzel).
double magnitude(const std::vector<double>& w, double hz) {
    const double c = 2.0 * std::cos(2.0 * PI * hz / RATE);
    double s1 = 0, s2 = 0;
    for (double v : w) {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2));
}

// The frequency of the largest magnitude between lo and hi: a grid, then a
// golden-section refinement around the best grid point.
double peak(const std::vector<double>& w, double lo, double hi, double (*score)(const std::vector<double>&, double)) {
    const int steps = 200;
    double best = lo, best_score = -1;
    for (int i = 0; i <= steps; ++i) {
        const double f = lo * std::pow(hi / lo, double(i) / steps);
        const double s = score(w, f);
        if (s > best_score) best_score = s, best = f;
    }
    const double ratio = std::pow(hi / lo, 1.0 / steps);
    double a = best / ratio, b = best * ratio;
    const double g = (std::sqrt(5.0) - 1) / 2;
    double c = b - g * (b - a), d = a + g * (b - a);
    double sc = score(w, c), sd = score(w, d);
    for (int i = 0; i < 40; ++i) {
        if (sc > sd) {
            b = d, d = c, sd = sc;
            c = b - g * (b - a), sc = score(w, c);
        } else {
            a = c, c = d, sc = sd;
            d = a + g * (b - a), sd = score(w, d);
        }
    }
    return (a + b) / 2;
}

double harmonic_sum(const std::vector<double>& w, double f0) {
    double s = 0;
    for (int h = 1; h <= 5; ++h)
        if (h * f0 < RATE / 2) s += magnitude(w, h * f0);
    return s;
}

}  // namespace

double note_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }
double hz_note(double hz) { return 69.0 + 12.0 * std::log2(hz / 440.0); }

double measure_pitch(std::span<const float> x, double expected) {
    std::vector<double> w(x.size());
    for (size_t i = 0; i < x.size(); ++i) w[i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * PI * (i + 0.5) / x.size()));

    const double f = note_hz(expected);
    const double semitone = std::pow(2.0, 1.0 / 12.0);
    const double coarse = peak(w, f / semitone, f * semitone, harmonic_sum);

    // Each harmonic within 20 dB of the strongest gives its own estimate of
    // the fundamental; their mean, weighted by level, is what the ear hears
    // when a recording's fundamental is weak or wavers.
    double mags[4] = {};
    double strongest = 0;
    for (int h = 1; h <= 4; ++h) {
        if (h * coarse >= RATE / 2) break;
        mags[h - 1] = magnitude(w, h * coarse);
        strongest = std::max(strongest, mags[h - 1]);
    }
    const double cents30 = std::pow(2.0, 30.0 / 1200.0);
    double sum = 0, weight = 0;
    for (int h = 1; h <= 4; ++h) {
        if (mags[h - 1] < 0.1 * strongest) continue;
        const double fh = peak(w, h * coarse / cents30, h * coarse * cents30, magnitude);
        sum += mags[h - 1] * hz_note(fh / h);
        weight += mags[h - 1];
    }
    return sum / weight;
}

}  // namespace bank_tool
