#include "playing_view.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace korva::plugin {

namespace {

uint32_t magnitude_bits(const float* value) {
    uint32_t bits;
    std::memcpy(&bits, value, sizeof bits);
    return bits & 0x7fffffffu;
}

// The largest magnitude of interleaved values [from, to): on the bits with
// the sign cleared, whose order as integers is the magnitudes' order. Sixteen
// running peaks side by side: a single one waits on its own compare at every
// step and reads the loop at a fraction of the memory's pace.
float peak_of(const float* values, size_t from, size_t to) {
    constexpr size_t LANES = 16;
    std::array<uint32_t, LANES> peaks{};
    size_t i = from;
    for (; i + LANES <= to; i += LANES)
        for (size_t l = 0; l < LANES; ++l) peaks[l] = std::max(peaks[l], magnitude_bits(values + i + l));
    uint32_t peak = 0;
    for (; i < to; ++i) peak = std::max(peak, magnitude_bits(values + i));
    for (const uint32_t p : peaks) peak = std::max(peak, p);
    float out;
    std::memcpy(&out, &peak, sizeof out);
    return out;
}

}  // namespace

void trace_outline(LoopFacts& facts, const std::array<std::vector<float>, STEM_COUNT>& stems,
                   const PieceRunner& run) {
    const uint64_t frames = facts.frames;
    run(STEM_COUNT, [&](size_t k) {
        const std::vector<float>& stem = stems[k];
        const uint64_t have = std::min<uint64_t>(frames, stem.size() / 2);
        for (size_t b = 0; b < BARS; ++b) {
            const uint64_t from = std::min(facts.bars[b].start, frames);
            const uint64_t to = b + 1 < BARS ? std::clamp(facts.bars[b + 1].start, from, frames) : frames;
            for (size_t c = 0; c < COLUMNS_PER_BAR; ++c) {
                const uint64_t first = std::min(have, from + (to - from) * c / COLUMNS_PER_BAR);
                const uint64_t end = std::min(have, from + (to - from) * (c + 1) / COLUMNS_PER_BAR);
                facts.outline[k][b * COLUMNS_PER_BAR + c] = peak_of(stem.data(), 2 * first, 2 * end);
            }
        }
    });
}

PlayingNow PlayingView::now() const noexcept {
    const Playback p = playback_.load();
    const Report r = report_.load();
    PlayingNow now;
    now.loop = p.loop;
    now.frames = p.frames;
    now.position = p.position;
    now.sounding = p.sounding;
    now.requested = p.requested;
    if (p.requested == 0) {
        now.status = RenderStatus::idle;
    } else if (r.ticket < p.requested || r.phase == Phase::started) {
        now.status = RenderStatus::rendering;
    } else if (r.phase == Phase::made) {
        now.status = RenderStatus::ready;
        now.render_ms = r.ms;
    } else {
        now.status = RenderStatus::failed;
        now.failure = r.failure;
    }
    return now;
}

std::shared_ptr<const LoopFacts> PlayingView::facts(uint64_t ticket) const {
    std::lock_guard<std::mutex> lock(facts_mutex_);
    for (const auto& [t, f] : facts_)
        if (t == ticket) return f;
    return nullptr;
}

void PlayingView::file_facts(uint64_t ticket, std::shared_ptr<const LoopFacts> facts) {
    const uint64_t playing = playback_.load().loop.ticket;
    std::vector<std::pair<uint64_t, std::shared_ptr<const LoopFacts>>> let_go;  // freed after unlocking
    {
        std::lock_guard<std::mutex> lock(facts_mutex_);
        // Older than the playing loop: never to be played again.
        auto keep = [&](const auto& entry) { return entry.first >= playing; };
        auto older = std::stable_partition(facts_.begin(), facts_.end(), [&](const auto& e) { return !keep(e); });
        let_go.assign(std::make_move_iterator(facts_.begin()), std::make_move_iterator(older));
        facts_.erase(facts_.begin(), older);
        if (facts) facts_.emplace_back(ticket, std::move(facts));
        while (facts_.size() > FACTS_KEPT) {
            auto oldest = facts_.begin();
            if (oldest->first == playing) ++oldest;
            let_go.push_back(std::move(*oldest));
            facts_.erase(oldest);
        }
    }
}

}  // namespace korva::plugin
