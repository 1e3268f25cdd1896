// Checks korva::math against the exact values: every float argument of exp,
// exp2, sin and tanh, pow(10, y) for every float y, pow(drive, 0.75) for every
// style's drive, and random pairs for pow; and the vector forms of exp, sin and
// tanh against the scalar functions, bit for bit, on every float.
//
// A long double evaluation (64-bit significand, within a few of its units)
// decides the rounding wherever the value lies more than 2^-58 of itself away
// from a midpoint between two floats; MPFR decides the rest.
//
//   korva_mathcheck [exp exp2 sin tanh pow exp-vector sin-vector tanh-vector]
//                   [--threads N] [--pairs N] [--range FROM TO]
// ("pow" is "pow-10", the drives and every y for base 10, then "pow-pairs";
// --range FROM TO, in hex, limits the every-argument checks to those bit patterns.)
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korva/cr_math.hpp"
#include "korva/styles.hpp"
#include "mpfr_reference.hpp"

namespace {

using namespace korva::math_reference;

uint32_t bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, 4);
    return b;
}
float from_bits(uint32_t b) {
    float x;
    std::memcpy(&x, &b, 4);
    return x;
}

long double wide(Fn f, float x, float y) {
    switch (f) {
        case Fn::exp: return expl(x);
        case Fn::exp2: return exp2l(x);
        case Fn::sin: return sinl(x);
        case Fn::tanh: return tanhl(x);
        case Fn::pow: return powl(x, y);
    }
    return 0;
}

// Distance of v from the nearest midpoint between floats, in units of the
// float spacing there (0.5 means on a float).
long double midpoint_distance(long double v) {
    const float f = static_cast<float>(v);
    if (std::isinf(f) || std::isnan(f)) return 1;
    const float g = v >= f ? std::nextafter(f, INFINITY) : std::nextafter(f, -INFINITY);
    const long double u = std::fabs(static_cast<long double>(g) - f);
    if (std::isinf(g)) return 1;
    const long double mid = (static_cast<long double>(f) + g) / 2;
    return std::fabs(v - mid) / u;
}

struct Hard {
    long double distance;
    float x, y, expected;
};

struct Tally {
    std::atomic<uint64_t> checked{0}, by_mpfr{0}, mismatches{0};
    std::mutex lock;
    std::vector<Hard> hardest;  // kept to the closest few
    std::vector<Hard> wrong;

    void hard(const Hard& h) {
        std::lock_guard g(lock);
        hardest.push_back(h);
        std::sort(hardest.begin(), hardest.end(), [](const Hard& a, const Hard& b) { return a.distance < b.distance; });
        if (hardest.size() > 12) hardest.resize(12);
    }
};

bool same(float a, float b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }

void check_one(Fn f, float x, float y, Tally& t, long double& worst) {
    const float got = ours(f, x, y);
    const long double w = wide(f, x, y);
    float expected;
    const long double d = w * 0x1p-58L;
    const float lo = static_cast<float>(w - d), hi = static_cast<float>(w + d);
    bool mp = false;
    if (std::isnan(w) || std::isinf(w) || (lo == hi && !(w == 0 && std::signbit(w) != std::signbit(static_cast<long double>(lo))))) {
        expected = std::isnan(w) ? NAN : std::isinf(w) ? static_cast<float>(w) : lo;
        if (w == 0) expected = static_cast<float>(w);
    } else {
        expected = exact(f, x, y);
        mp = true;
    }
    if (mp) t.by_mpfr.fetch_add(1, std::memory_order_relaxed);
    // The arguments nearest a midpoint, for the test suite's table.
    const long double near = w * 0x1p-36L;
    if (!std::isnan(w) && !std::isinf(w) && static_cast<float>(w - near) != static_cast<float>(w + near)) {
        const long double dist = midpoint_distance(w);
        if (dist < worst) {
            worst = dist;
            t.hard({dist, x, y, expected});
        }
    }
    if (!same(got, expected)) {
        const uint64_t n = t.mismatches.fetch_add(1, std::memory_order_relaxed);
        if (n < 20) {
            std::lock_guard g(t.lock);
            t.wrong.push_back({0, x, y, expected});
        }
    }
}

void run_parallel(uint64_t count, unsigned threads, const std::function<void(uint64_t, uint64_t)>& body) {
    constexpr uint64_t CHUNK = 1u << 20;
    std::atomic<uint64_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i)
        pool.emplace_back([&] {
            for (;;) {
                const uint64_t from = next.fetch_add(CHUNK);
                if (from >= count) return;
                body(from, std::min(count, from + CHUNK));
            }
        });
    for (auto& th : pool) th.join();
}

std::atomic<uint64_t> total_mismatches{0};

void report(Fn f, const char* what, Tally& t, double seconds) {
    total_mismatches += t.mismatches.load();
    std::printf("%-22s checked %12" PRIu64 "  by MPFR %9" PRIu64 "  mismatches %" PRIu64 "  %.1f s\n", what,
                t.checked.load(), t.by_mpfr.load(), t.mismatches.load(), seconds);
    for (const Hard& h : t.wrong)
        std::printf("  WRONG x=%a y=%a expected %a\n", h.x, h.y, h.expected);
    std::printf("  hardest (distance from a midpoint, in float spacings):\n");
    for (const Hard& h : t.hardest)
        std::printf("    {Fn::%s, %af, %af, %af},  // %.3Lg\n", name(f), h.x, h.y, h.expected, h.distance);
    std::fflush(stdout);
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every float bit pattern as x (and, for pow, as y with base 10).
// The bit patterns checked by all_floats: all of them unless --range says.
uint64_t range_from = 0, range_to = 1ull << 32;

void all_floats(Fn f, unsigned threads) {
    Tally t;
    const auto start = std::chrono::steady_clock::now();
    run_parallel(range_to - range_from, threads, [&](uint64_t from, uint64_t to) {
        from += range_from;
        to += range_from;
        long double worst = 1e-2L;
        for (uint64_t b = from; b < to; ++b) {
            const float v = from_bits(static_cast<uint32_t>(b));
            if (f == Fn::pow) check_one(f, 10.0f, v, t, worst);
            else check_one(f, v, 0.0f, t, worst);
        }
        t.checked.fetch_add(to - from, std::memory_order_relaxed);
    });
    report(f, f == Fn::pow ? "pow(10, every y)" : name(f), t, since(start));
}

using Batch = void (*)(const float*, float*, size_t);

// The vector forms (the widest the processor has, four lanes where it has
// them, and two) against the scalar function on every float bit pattern in
// the range, in buffers of consecutive patterns.
void vector_form(const char* what, const Batch (&forms)[3], float (*scalar)(float), unsigned threads) {
    Tally t;
    const auto start = std::chrono::steady_clock::now();
    run_parallel(range_to - range_from, threads, [&](uint64_t from, uint64_t to) {
        from += range_from;
        to += range_from;
        std::vector<float> in(to - from), out[3];
        for (uint64_t b = from; b < to; ++b) in[b - from] = from_bits(static_cast<uint32_t>(b));
        for (int k = 0; k < 3; ++k) {
            out[k].resize(in.size());
            forms[k](in.data(), out[k].data(), in.size());
        }
        for (size_t i = 0; i < in.size(); ++i) {
            const float want = scalar(in[i]);
            if (bits(out[0][i]) == bits(want) && bits(out[1][i]) == bits(want) && bits(out[2][i]) == bits(want))
                continue;
            const uint64_t n = t.mismatches.fetch_add(1, std::memory_order_relaxed);
            if (n < 20) {
                std::lock_guard g(t.lock);
                t.wrong.push_back({0, in[i], 0, want});
            }
        }
        t.checked.fetch_add(to - from, std::memory_order_relaxed);
    });
    total_mismatches += t.mismatches.load();
    std::printf("%-22s checked %12" PRIu64 "  mismatches %" PRIu64 "  %.1f s\n", what, t.checked.load(),
                t.mismatches.load(), since(start));
    for (const Hard& h : t.wrong) std::printf("  WRONG x=%a scalar %a\n", h.x, h.expected);
    std::fflush(stdout);
}

uint64_t splitmix(uint64_t& s) {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

void drives() {
    Tally t;
    long double worst = 1e-2L;
    std::vector<float> seen;
    for (const auto& row : korva::STYLES) {
        for (float k : {row.finish.drums_drive, row.finish.bass_drive, row.finish.music_drive, row.finish.voice_drive}) {
            if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
            seen.push_back(k);
            check_one(Fn::pow, k, 0.75f, t, worst);
            t.checked.fetch_add(1);
        }
    }
    std::printf("drives:");
    for (float k : seen) std::printf(" %g", k);
    std::printf("\n");
    report(Fn::pow, "pow(drive, 0.75)", t, 0);
}

// Pairs whose result mostly lies in the float range: y log2 x spread over
// [-160, 160], some integer powers of negative bases, some raw bit patterns.
void random_pairs(uint64_t count, unsigned threads) {
    Tally t;
    const auto start = std::chrono::steady_clock::now();
    run_parallel(count, threads, [&](uint64_t from, uint64_t to) {
        uint64_t s = from * 0x2545f4914f6cdd1dull + 1;
        long double worst = 1e-2L;
        for (uint64_t i = from; i < to; ++i) {
            const uint64_t r = splitmix(s);
            float x = from_bits(static_cast<uint32_t>(r % 0x7f7fffffu) + 1u);
            float y;
            const unsigned kind = (r >> 40) & 15u;
            const uint64_t r2 = splitmix(s);
            if (kind == 0) {
                y = from_bits(static_cast<uint32_t>(r2));
                x = from_bits(static_cast<uint32_t>(r2 >> 32));
            } else if (kind <= 2) {
                y = static_cast<float>(static_cast<int>(r2 % 81) - 40);
                if (r2 & (1ull << 40)) x = -x;
            } else {
                const double target = (static_cast<double>(r2 >> 11) * 0x1p-53 - 0.5) * 320.0;
                const double l = std::log2(static_cast<double>(x));
                y = l == 0 ? static_cast<float>(target) : static_cast<float>(target / l);
            }
            check_one(Fn::pow, x, y, t, worst);
        }
        t.checked.fetch_add(to - from, std::memory_order_relaxed);
    });
    report(Fn::pow, "pow random pairs", t, since(start));
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    uint64_t pairs = 1000000000ull;
    std::vector<std::string> which;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc) threads = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (a == "--pairs" && i + 1 < argc) pairs = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--range" && i + 2 < argc) {  // bit patterns [from, to), in hex: part of a run
            range_from = std::strtoull(argv[++i], nullptr, 16);
            range_to = std::min(std::strtoull(argv[++i], nullptr, 16), 1ull << 32);
        }
        else which.push_back(a);
    }
    if (which.empty()) which = {"exp", "exp2", "sin", "tanh", "pow"};
    namespace m = korva::math;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& w : which) {
        if (w == "exp") all_floats(Fn::exp, threads);
        else if (w == "exp2") all_floats(Fn::exp2, threads);
        else if (w == "sin") all_floats(Fn::sin, threads);
        else if (w == "tanh") all_floats(Fn::tanh, threads);
        else if (w == "pow") {
            drives();
            all_floats(Fn::pow, threads);
            random_pairs(pairs, threads);
        } else if (w == "exp-vector") {
            vector_form("exp vector forms", {m::exp, m::testing::exp_four_lanes, m::testing::exp_two_lanes}, m::exp,
                        threads);
        } else if (w == "sin-vector") {
            vector_form("sin vector forms", {m::sin, m::testing::sin_four_lanes, m::testing::sin_two_lanes}, m::sin,
                        threads);
        } else if (w == "tanh-vector") {
            vector_form("tanh vector forms", {m::tanh, m::testing::tanh_four_lanes, m::testing::tanh_two_lanes},
                        m::tanh, threads);
        } else if (w == "pow-pairs") {  // the random pairs alone, to run beside "pow-10"
            random_pairs(pairs, threads);
        } else if (w == "pow-10") {
            drives();
            all_floats(Fn::pow, threads);
        } else {
            std::fprintf(stderr, "unknown function '%s'\n", w.c_str());
            return 2;
        }
    }
    std::printf("total %.1f s on %u threads\n", since(start), threads);
    return total_mismatches ? 1 : 0;
}
