#include "listen.hpp"

#include "pitch.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace bank_tool {

namespace {

constexpr double RATE = 32000.0;
constexpr double PI = 3.14159265358979323846;
constexpr double LOWEST_HZ = 20.0;  // nothing below is heard as a partial

double db(double amplitude) { return 20.0 * std::log10(std::max(amplitude, 1e-12)); }

// Amplitude of the partial at `hz` in the windowed signal, as the amplitude
// of the sine that would give it.
double amplitude(const std::vector<double>& w, double window_sum, double hz) {
    return 2.0 * magnitude(w, hz) / window_sum;
}

}  // namespace

double onset_seconds(std::span<const float> x) {
    float peak = 0;
    for (float v : x) peak = std::max(peak, std::abs(v));
    size_t i = 0;
    while (i < x.size() && std::abs(x[i]) < 0.1f * peak) ++i;  // -20 dB
    return double(i) / RATE;
}

double rms_db(std::span<const float> x) {
    double sum = 0;
    for (float v : x) sum += double(v) * double(v);
    return 10.0 * std::log10(std::max(sum / double(std::max<size_t>(x.size(), 1)), 1e-24));
}

Register measure_register(std::span<const float> x, double hz) {
    std::vector<double> w(x.size());
    double window_sum = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double h = 0.5 - 0.5 * std::cos(2.0 * PI * (double(i) + 0.5) / double(x.size()));
        w[i] = double(x[i]) * h;
        window_sum += h;
    }
    // A quarter of the window's frequency resolution: no peak falls between
    // two grid points by more than a fraction of a dB.
    const double step = RATE / double(x.size()) / 4.0;
    Register r;
    double best = 0;
    for (double f = hz * std::pow(2.0, -0.3 / 12.0); f <= hz * std::pow(2.0, 0.3 / 12.0); f += step)
        best = std::max(best, amplitude(w, window_sum, f));
    r.partial_db = db(best);
    best = 0;
    r.below_hz = LOWEST_HZ;
    for (double f = LOWEST_HZ; f <= hz * std::pow(2.0, -7.0 / 12.0); f += step) {
        const double a = amplitude(w, window_sum, f);
        if (a > best) best = a, r.below_hz = f;
    }
    r.below_db = db(best);
    return r;
}

}  // namespace bank_tool
