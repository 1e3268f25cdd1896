#include "sub_octave.hpp"

#include <cmath>
#include <cstddef>

namespace bank_tool {

std::vector<float> drop_sub_octave(const std::vector<float>& x, double hz) {
    const double period = 32000.0 / hz;
    const auto whole = ptrdiff_t(std::floor(period));
    const double t = period - double(whole);
    auto at = [&](ptrdiff_t i) { return i < 0 || i >= ptrdiff_t(x.size()) ? 0.0 : double(x[size_t(i)]); };
    std::vector<float> y(x.size());
    for (ptrdiff_t n = 0; n < ptrdiff_t(x.size()); ++n) {
        // x(n - period) by Catmull-Rom interpolation between the samples
        // at n - whole and n - whole - 1: flat enough over the organ's
        // partials that the multiples of hz still add in phase.
        const double p0 = at(n - whole + 1), p1 = at(n - whole), p2 = at(n - whole - 1), p3 = at(n - whole - 2);
        const double earlier =
            p1 + 0.5 * t * (p2 - p0 + t * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + t * (3.0 * (p1 - p2) + p3 - p0)));
        y[size_t(n)] = float(0.5 * (double(x[size_t(n)]) + earlier));
    }
    return y;
}

}  // namespace bank_tool
