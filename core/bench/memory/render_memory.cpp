// Peak heap of one make call against the stems it returns. Counts every
// allocation through operator new while the call runs; the built-in bank is
// built before and is not part of the render.
//   korva_render_memory [style [beat [rate...]]]
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "korva/bank.hpp"
#include "korva/generator.hpp"

namespace {

std::atomic<int64_t> live{0}, peak{0};

void* counted(std::size_t n) {
    // A size header in front of every block, so the delete side knows it.
    void* p = std::malloc(n + 16);
    if (p == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = n;
    const int64_t now = live.fetch_add(static_cast<int64_t>(n)) + static_cast<int64_t>(n);
    int64_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return static_cast<char*>(p) + 16;
}

void uncounted(void* q) {
    if (q == nullptr) return;
    void* p = static_cast<char*>(q) - 16;
    live.fetch_sub(static_cast<int64_t>(*static_cast<std::size_t*>(p)));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

int main(int argc, char** argv) {
    const uint64_t style = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 0;
    const uint32_t beat = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 1;
    std::vector<float> rates;
    for (int i = 3; i < argc; ++i) rates.push_back(std::strtof(argv[i], nullptr));
    if (rates.empty()) rates = {8000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 384000.0f};

    const korva::Bank& bank = korva::builtin_bank();
    std::printf("%-8s %10s %12s %12s %7s\n", "rate", "frames", "stems MB", "peak MB", "ratio");
    for (float rate : rates) {
        const int64_t before = live.load();
        peak.store(before);
        const korva::RenderedLoop loop = korva::make(bank, style, beat, std::nullopt, rate);
        int64_t stems = 0;
        for (const auto& s : loop.stems) stems += static_cast<int64_t>(s.capacity() * sizeof(float));
        const double p = static_cast<double>(peak.load() - before);
        std::printf("%-8.0f %10llu %12.1f %12.1f %7.3f\n", static_cast<double>(rate),
                    static_cast<unsigned long long>(loop.frames), static_cast<double>(stems) / 1e6, p / 1e6,
                    p / static_cast<double>(stems));
    }
}
