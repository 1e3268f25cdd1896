#include "pitch.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace bank_tool {

namespace {

constexpr double RATE = 32000.0;
constexpr double PI = 3.14159265358979323846;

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

// Mean frequency of the partial near `hz`, over the whole of `x`. The signal
// is shifted down by `hz` and smoothed by three moving averages two periods
// long, which null every multiple of hz / 2: the other harmonics (and a
// sub-octave) vanish and what is left is the partial alone, vibrato
// included. Its phase advance over two periods, averaged over time, gives the
// mean frequency; a spectral peak would instead land on whichever vibrato
// sideband is loudest. Where the partial all but vanishes (a loop seam) its
// phase means nothing, so those moments are left out.
double mean_frequency(std::span<const float> x, double hz) {
    const auto lag = size_t(std::lround(2.0 * RATE / hz));
    if (x.size() < 5 * lag) return hz;
    std::vector<std::complex<double>> z(x.size());
    for (size_t i = 0; i < x.size(); ++i) z[i] = double(x[i]) * std::polar(1.0, -2.0 * PI * hz * double(i) / RATE);
    for (int stage = 0; stage < 3; ++stage) {
        std::complex<double> sum = 0;
        for (size_t i = 0; i < lag; ++i) sum += z[i];
        const size_t n = z.size() - lag + 1;
        for (size_t i = 0; i < n; ++i) {
            const std::complex<double> first = z[i];
            z[i] = sum / double(lag);
            if (i + lag < z.size()) sum += z[i + lag] - first;
        }
        z.resize(n);
    }
    const size_t pairs = z.size() - lag;
    std::vector<double> level(pairs);
    for (size_t i = 0; i < pairs; ++i) level[i] = std::min(std::abs(z[i]), std::abs(z[i + lag]));
    std::vector<double> sorted = level;
    std::nth_element(sorted.begin(), sorted.begin() + long(pairs / 2), sorted.end());
    const double floor = 0.25 * sorted[pairs / 2];
    double advance = 0;
    size_t used = 0;
    for (size_t i = 0; i < pairs; ++i) {
        if (level[i] < floor) continue;
        advance += std::arg(z[i + lag] * std::conj(z[i]));
        ++used;
    }
    return hz + advance / double(used) / (2.0 * PI * double(lag) / RATE);
}

}  // namespace

// Magnitude of the windowed signal's spectrum at `hz` (Goertzel).
double magnitude(std::span<const double> w, double hz) {
    const double c = 2.0 * std::cos(2.0 * PI * hz / RATE);
    double s1 = 0, s2 = 0;
    for (double v : w) {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2));
}


double note_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }
double hz_note(double hz) { return 69.0 + 12.0 * std::log2(hz / 440.0); }

double measure_pitch(std::span<const float> x, double expected) {
    std::vector<double> w(x.size());
    for (size_t i = 0; i < x.size(); ++i) w[i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * PI * (i + 0.5) / x.size()));

    const double f = note_hz(expected);
    const double semitone = std::pow(2.0, 1.0 / 12.0);
    const double coarse = peak(w, f / semitone, f * semitone, harmonic_sum);

    return hz_note(mean_frequency(x, coarse));
}

}  // namespace bank_tool
