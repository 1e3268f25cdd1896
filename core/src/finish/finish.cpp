#include "finish/finish.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <optional>

#include "finish/reverb.hpp"
#include "finish/stem_filter.hpp"
#include "korva/cr_math.hpp"
#include "korva/numeric.hpp"
#include "korva/subnormal.hpp"
#include "simd/dispatch.hpp"
#include "simd/vec.hpp"

namespace korva {

namespace {

// Fixed bands of the stems whose band does not depend on the style.
constexpr float DRUMS_HIGHPASS_HZ = 28.0f;
constexpr float BASS_HIGHPASS_HZ = 26.0f, BASS_LOWPASS_HZ = 5000.0f;
constexpr float VOICE_HIGHPASS_HZ = 170.0f, VOICE_LOWPASS_HZ = 14000.0f;

// Loudness is measured in runs of this many interleaved samples, at every rate.
constexpr size_t LEVEL_BLOCK = 8820;
// Blocks at or below this mean square (about -50 dB) do not count.
constexpr double SILENCE_GATE = 0.00001;

constexpr float DUCK_RELEASE_S = 0.14f;
constexpr float WIDTH_OFFSET = 0.6f;

void filter(std::vector<float>& stem, float sample_rate, float highpass_hz, float lowpass_hz) {
    stem_filter(stem.data(), stem.size(), sample_rate, highpass_hz, lowpass_hz);
}

// A drive of 0 in the style table means the stem is not clipped.
void drive(std::span<float> stem, float k) {
    if (k > 0.0f) soft_clip(stem, k);
}

// Sixteen whole blocks side by side, from x[g] on four after one another,
// their means to means[g] on: each block's sum is a chain of its own, one
// lane of a vector of doubles, and the vectors' chains run at once so that
// they overlap. L values of each of L blocks are loaded and turned on their
// side, so every block still sums in its own order: four blocks to a vector
// and four vectors (SSE2, AVX2), or eight and two (AVX-512; a block's last
// four values then go alone).
struct SixteenBlocks {
    const float* x[4];
    double* means[4];
};

struct SixteenSums {
    template <int W>
    [[gnu::always_inline]] static inline void run(const SixteenBlocks* blocks) {
        constexpr int L = W == 16 ? 8 : 4;
        constexpr int G = 16 / L;
        using F = simd::Floats<L>;
        using D = simd::Doubles<L>;
        const float* x[16];
        for (size_t b = 0; b < 16; ++b) x[b] = blocks->x[b / 4] + (b % 4) * LEVEL_BLOCK;
        D s[G] = {};
        const auto turn = [&](size_t k, size_t count) __attribute__((always_inline)) {
            for (size_t g = 0; g < G; ++g) {
                F v[L];
                for (size_t b = 0; b < L; ++b)
                    v[b] = count == L ? simd::load<F>(x[L * g + b] + k) : simd::load_first<F>(x[L * g + b] + k, count);
                simd::transpose_matrix(v);
                for (size_t i = 0; i < count; ++i) {
                    const D a = __builtin_convertvector(v[i], D);
                    s[g] += a * a;
                }
            }
        };
        size_t k = 0;
        for (; k + L <= LEVEL_BLOCK; k += L) turn(k, L);
        if (k < LEVEL_BLOCK) turn(k, LEVEL_BLOCK - k);
        const double n = static_cast<double>(LEVEL_BLOCK);
        for (size_t b = 0; b < 16; ++b) blocks->means[b / 4][b % 4] = s[b / L][b % L] / n;
    }
};

void sums_of_sixteen(const SixteenBlocks& blocks) { simd::at_widest<SixteenSums>(&blocks); }

// The mean square of blocks [first, end) of the stem, into means[first] on.
void block_means(std::span<const float> stem, size_t first, size_t end, double* means) {
    const size_t whole = std::min(end, stem.size() / LEVEL_BLOCK);
    size_t b = first;
    for (; b + 16 <= whole; b += 16) {
        SixteenBlocks blocks;
        for (size_t g = 0; g < 4; ++g) {
            blocks.x[g] = stem.data() + (b + 4 * g) * LEVEL_BLOCK;
            blocks.means[g] = means + b + 4 * g;
        }
        sums_of_sixteen(blocks);
    }
    // Then four at a time, as four chains side by side.
    for (; b + 4 <= whole; b += 4) {
        const float* x0 = stem.data() + b * LEVEL_BLOCK;
        const float* x1 = x0 + LEVEL_BLOCK;
        const float* x2 = x1 + LEVEL_BLOCK;
        const float* x3 = x2 + LEVEL_BLOCK;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (size_t k = 0; k < LEVEL_BLOCK; ++k) {
            const double a0 = x0[k], a1 = x1[k], a2 = x2[k], a3 = x3[k];
            s0 += a0 * a0;
            s1 += a1 * a1;
            s2 += a2 * a2;
            s3 += a3 * a3;
        }
        const double n = static_cast<double>(LEVEL_BLOCK);
        means[b] = s0 / n;
        means[b + 1] = s1 / n;
        means[b + 2] = s2 / n;
        means[b + 3] = s3 / n;
    }
    for (; b < end; ++b) {
        const size_t start = b * LEVEL_BLOCK;
        const size_t n = std::min(LEVEL_BLOCK, stem.size() - start);
        double sum = 0.0;
        for (size_t k = start; k < start + n; ++k) {
            const double x = stem[k];
            sum += x * x;
        }
        means[b] = sum / static_cast<double>(n);
    }
}

size_t level_blocks(size_t samples) { return (samples + LEVEL_BLOCK - 1) / LEVEL_BLOCK; }

// The gain that brings the RMS over the blocks above the silence gate to
// target_db; none for a stem that is silent or gated out.
std::optional<float> gain_from_means(std::span<const double> means, float target_db) {
    double sum_of_means = 0.0;
    uint64_t counted = 0;
    for (const double mean : means) {
        if (mean > SILENCE_GATE) {
            sum_of_means += mean;
            ++counted;
        }
    }
    if (counted == 0) return std::nullopt;  // silent or gated out: keep the level
    const float r = static_cast<float>(std::sqrt(sum_of_means / static_cast<double>(counted)));
    if (!(r > 0.0f)) return std::nullopt;
    return math::pow(10.0f, target_db / 20.0f) / r;
}

std::optional<float> level_gain(std::span<const float> stem, float target_db) {
    std::vector<double> means(level_blocks(stem.size()));
    block_means(stem, 0, means.size(), means.data());
    return gain_from_means(means, target_db);
}

// Frames [first, first + curve.size()) of the duck curve.
void duck_curve_piece(std::span<const uint64_t> kick_frames, uint64_t frames, uint64_t release, float depth,
                      uint64_t first, std::span<float> curve) {
    std::fill(curve.begin(), curve.end(), 1.0f);
    const uint64_t end = first + curve.size();
    const float l = static_cast<float>(release);
    // Each frame keeps the deepest ramp over it, whatever the kicks' order.
    for (uint64_t k : kick_frames) {
        if (k >= frames || k >= end) continue;
        // Up to the loop's last frame; the ramp never wraps to the start.
        const uint64_t n = std::min(release, frames - k);
        if (k + n <= first) continue;
        const uint64_t from = first > k ? first - k : 0;
        const uint64_t to = std::min(n, end - k);
        float* c = curve.data() + (k + from - first);
        for (uint64_t j = from; j < to; ++j) {
            const float g = 1.0f - (1.0f - static_cast<float>(j) / l) * depth;
            if (g < c[j - from]) c[j - from] = g;
        }
    }
}

// Level, ducking and width of Music or Voice in one pass, in that order for
// every sample: (x times gain) times the frame's duck gain, then mid and side.
// `stem` may be a stretch of the stem from frame `offset` on.
template <bool Level>
[[gnu::always_inline]] inline void level_duck_set_width(std::span<float> stem, uint64_t offset, float gain,
                                                        std::span<const uint64_t> kick_frames, uint64_t loop_frames,
                                                        uint64_t release, float depth, float width) {
    constexpr uint64_t PIECE = 4096;
    std::array<float, PIECE> curve;
    const uint64_t frames = stem.size() / 2;
    for (uint64_t first = 0; first < frames; first += PIECE) {
        const uint64_t count = std::min(PIECE, frames - first);
        duck_curve_piece(kick_frames, loop_frames, release, depth, offset + first,
                         std::span<float>(curve.data(), count));
        float* v = stem.data() + 2 * first;
        for (uint64_t f = 0; f < count; ++f) {
            float l = v[2 * f], r = v[2 * f + 1];
            if constexpr (Level) {
                l = l * gain;
                r = r * gain;
            }
            l = l * curve[f];
            r = r * curve[f];
            const float m = (l + r) * 0.5f;
            const float s = (l - r) * 0.5f * width;
            v[2 * f] = m + s;
            v[2 * f + 1] = m - s;
        }
        flush_subnormals(std::span<float>(v, 2 * count));
    }
    // An odd last sample is levelled, but has no frame to duck or set the width of.
    if constexpr (Level)
        if (stem.size() % 2 != 0) stem.back() = stem.back() * gain;
    if (stem.size() % 2 != 0) stem.back() = flush_subnormal(stem.back());
}

// Drums and Bass: the level alone, then the flush, a piece at a time while
// the piece is in the cache.
[[gnu::always_inline]] inline void level_and_flush(std::span<float> stem, std::optional<float> gain) {
    constexpr size_t PIECE = 8192;
    for (size_t from = 0; from < stem.size(); from += PIECE) {
        const std::span<float> piece = stem.subspan(from, std::min(PIECE, stem.size() - from));
        if (gain)
            for (float& x : piece) x = x * *gain;
        flush_subnormals(piece);
    }
}

// The edge fades only lower their frames, so the flush goes over those again.
void flush_edges(std::span<float> stem, uint64_t fade) {
    const uint64_t frames = stem.size() / 2, n = std::min(fade, frames);
    flush_subnormals(stem.first(2 * n));
    flush_subnormals(stem.subspan(2 * (frames - n), 2 * n));
}

// The level steps' loops are sample by sample (or frame by frame), the same
// products and sums at any width: they are compiled for each width's
// instruction set, its vectors a step.
struct LevelDuckSetWidth {
    template <int W>
    [[gnu::always_inline]] static inline void run(std::span<float> stem, uint64_t offset, std::optional<float> gain,
                                                  std::span<const uint64_t> kick_frames, uint64_t loop_frames,
                                                  uint64_t release, float depth, float width) {
        if (gain)
            level_duck_set_width<true>(stem, offset, *gain, kick_frames, loop_frames, release, depth, width);
        else
            level_duck_set_width<false>(stem, offset, 1.0f, kick_frames, loop_frames, release, depth, width);
    }
};
struct LevelAndFlush {
    template <int W>
    [[gnu::always_inline]] static inline void run(std::span<float> stem, std::optional<float> gain) {
        level_and_flush(stem, gain);
    }
};

}  // namespace

void soft_clip(std::span<float> stem, float drive) {
    const float c = 1.0f / math::pow(drive, 0.75f);
    // In blocks, through the vector tanh.
    constexpr size_t BLOCK = 1024;
    float t[BLOCK];
    for (size_t from = 0; from < stem.size(); from += BLOCK) {
        const size_t n = std::min(BLOCK, stem.size() - from);
        float* x = stem.data() + from;
        for (size_t i = 0; i < n; ++i) t[i] = drive * x[i];
        math::tanh(t, t, n);
        for (size_t i = 0; i < n; ++i) x[i] = t[i] * c;
    }
}

void level_to_target(std::span<float> stem, float target_db) {
    if (const auto gain = level_gain(stem, target_db))
        for (float& x : stem) x = x * *gain;
}

std::vector<float> duck_curve(std::span<const uint64_t> kick_frames, uint64_t frames, uint64_t release, float depth) {
    std::vector<float> curve(frames);
    duck_curve_piece(kick_frames, frames, release, depth, 0, curve);
    return curve;
}

void apply_duck(std::span<float> stem, std::span<const float> curve) {
    const size_t frames = std::min(stem.size() / 2, curve.size());
    for (size_t f = 0; f < frames; ++f) {
        stem[2 * f] = stem[2 * f] * curve[f];
        stem[2 * f + 1] = stem[2 * f + 1] * curve[f];
    }
}

void set_width(std::span<float> stem, float width) {
    const size_t frames = stem.size() / 2;
    for (size_t f = 0; f < frames; ++f) {
        const float l = stem[2 * f], r = stem[2 * f + 1];
        const float m = (l + r) * 0.5f;
        const float s = (l - r) * 0.5f * width;
        stem[2 * f] = m + s;
        stem[2 * f + 1] = m - s;
    }
}

void fade_edges(std::span<float> stem, uint64_t fade) {
    const uint64_t frames = stem.size() / 2;
    const float d = static_cast<float>(fade);
    for (uint64_t i = 0; i < fade && i < frames; ++i) {
        const float g = static_cast<float>(i) / d;
        const uint64_t head = i, tail = frames - 1 - i;
        stem[2 * head] = stem[2 * head] * g;
        stem[2 * head + 1] = stem[2 * head + 1] * g;
        stem[2 * tail] = stem[2 * tail] * g;
        stem[2 * tail + 1] = stem[2 * tail + 1] * g;
    }
}

namespace testing {
void block_means(std::span<const float> stem, size_t first, size_t end, double* means) {
    korva::block_means(stem, first, end, means);
}
}  // namespace testing

namespace {

struct Band {
    float highpass_hz, lowpass_hz, drive;
};
using Bands = std::array<Band, STEM_COUNT>;

StemBand stem_band(const Band& b) { return {b.highpass_hz, b.lowpass_hz}; }

// Stretches of this many level blocks when the loop goes through in order.
// The four stems' and the bus's frames of a stretch, some 700 KB, stay in a
// core's own cache from the sounds' adding to the blocks' mean squares.
constexpr size_t STREAM_BLOCKS = 4;

// On one thread: each stretch of the loop made ready, then the reverb, the
// filters, the drive and the level blocks' mean squares, a stretch of the
// loop at a time. Each step runs through the loop in order of time, so cutting
// it into stretches changes no sample; but each stretch is read from memory
// once, not once per step. The stems and the bus have room for 2 x frames.
// A stop is asked for before each stretch: the whole pass is most of a render.
void shape_in_order(Stems& stems, const std::vector<float>& send, const FinishStyle& fs, const Bands& bands,
                    const LoopMeasures& loop, const PieceRunner& run, const ReadyUntil& ready_until,
                    std::array<std::vector<double>, STEM_COUNT>& means) {
    const uint64_t frames = loop.frames;
    ReverbStream return_of(send, stems[MUSIC], frames, loop.sample_rate, fs.reverb_decay_s, fs.reverb_damping);
    FourStemFilter filters(
        {stems[DRUMS].data(), stems[BASS].data(), stems[MUSIC].data(), stems[VOICE].data()}, loop.sample_rate,
        {stem_band(bands[DRUMS]), stem_band(bands[BASS]), stem_band(bands[MUSIC]), stem_band(bands[VOICE])});
    const size_t blocks = level_blocks(2 * frames), whole = 2 * frames / LEVEL_BLOCK;
    for (size_t first = 0; first < blocks; first += STREAM_BLOCKS) {
        const size_t end = std::min(first + STREAM_BLOCKS, blocks);
        const uint64_t to = std::min<uint64_t>(end * (LEVEL_BLOCK / 2), frames);
        if (run.stopped()) return;
        if (ready_until) ready_until(to);
        return_of.run_until(to);
        filters.run(to);
        for (size_t s = 0; s < STEM_COUNT; ++s)
            drive(std::span<float>(stems[s]).subspan(first * LEVEL_BLOCK, 2 * to - first * LEVEL_BLOCK),
                  bands[s].drive);
        static_assert(STEM_COUNT * STREAM_BLOCKS == 16, "a stretch's blocks are sixteen");
        if (end - first == STREAM_BLOCKS && end <= whole) {
            SixteenBlocks x;
            for (size_t s = 0; s < STEM_COUNT; ++s) {
                x.x[s] = stems[s].data() + first * LEVEL_BLOCK;
                x.means[s] = means[s].data() + first;
            }
            sums_of_sixteen(x);
        } else {
            for (size_t s = 0; s < STEM_COUNT; ++s) block_means(stems[s], first, end, means[s].data());
        }
    }
}

}  // namespace

void finish(Stems& stems, std::vector<float>& send, std::span<const uint64_t> kick_frames, const StyleRow& row,
            const LoopMeasures& loop, const PieceRunner& run, const ReadyUntil& ready_until) {
    const FinishStyle& fs = row.finish;
    const float sr = loop.sample_rate;

    // Drums, Bass, Music, Voice: the stem array has exactly four by type.
    static_assert(std::tuple_size_v<Stems> == 4);
    const Bands bands = {{{DRUMS_HIGHPASS_HZ, fs.drums_lowpass_hz, fs.drums_drive},
                          {BASS_HIGHPASS_HZ, BASS_LOWPASS_HZ, fs.bass_drive},
                          {fs.music_highpass_hz, fs.music_lowpass_hz, fs.music_drive},
                          {VOICE_HIGHPASS_HZ, VOICE_LOWPASS_HZ, fs.voice_drive}}};
    const uint64_t release = sat_u64(DUCK_RELEASE_S * sr);
    const float width = row.width + WIDTH_OFFSET;

    auto band = [&](size_t s) { return stem_band(bands[s]); };
    auto filter_pair = [&](size_t a, size_t b) {
        std::vector<float>&x = stems[a], &y = stems[b];
        if (x.size() == y.size()) {
            stem_filter_pair(x.data(), y.data(), x.size(), sr, band(a), band(b));
        } else {
            filter(x, sr, bands[a].highpass_hz, bands[a].lowpass_hz);
            filter(y, sr, bands[b].highpass_hz, bands[b].lowpass_hz);
        }
    };
    // Stems still filling go through the loop once on one thread; more
    // threads take them whole.
    const bool filling = ready_until && run.width == 1;
    if (!filling && ready_until) ready_until(loop.frames);
    const size_t length = filling ? 2 * loop.frames : stems[DRUMS].size();
    const bool same_length =
        filling || std::all_of(stems.begin(), stems.end(), [&](const auto& s) { return s.size() == length; });
    std::array<std::vector<double>, STEM_COUNT> means;
    for (size_t s = 0; s < STEM_COUNT; ++s) means[s].resize(level_blocks(filling ? length : stems[s].size()));
    const size_t stretches = run.width > 1 ? 4 * run.width : 1;
    struct Stretch {
        size_t stem, first, end;  // blocks [first, end) of the stem
        size_t from, to;          // its samples
    };
    auto stretch = [&](size_t piece) {
        const size_t s = piece / stretches, p = piece % stretches, blocks = means[s].size();
        Stretch t{s, blocks * p / stretches, blocks * (p + 1) / stretches, 0, 0};
        t.from = std::min(t.first * LEVEL_BLOCK, stems[s].size());
        t.to = std::min(t.end * LEVEL_BLOCK, stems[s].size());
        return t;
    };
    if (filling || (run.width == 1 && same_length && length == 2 * loop.frames && send.size() == length)) {
        shape_in_order(stems, send, fs, bands, loop, run, filling ? ready_until : ReadyUntil{}, means);
    } else {
        // The filters first. The return joins Music before Music's own
        // filter and level are set, so the reverb goes before Music's
        // filter; only it reads the send bus. Then the drive and each level
        // block's mean square, in stretches of the stems' level blocks.
        auto drive_and_means = [&](size_t piece) {
            const Stretch t = stretch(piece);
            std::vector<float>& stem = stems[t.stem];
            drive(std::span<float>(stem).subspan(t.from, t.to - t.from), bands[t.stem].drive);
            block_means(stem, t.first, t.end, means[t.stem].data());
        };
        auto all_stretches = [&](size_t s) {
            for (size_t p = 0; p < stretches; ++p) drive_and_means(s * stretches + p);
        };
        if (run.width == 1 && same_length) {
            // A filter's steps are a chain through every frame, and more
            // stems side by side cost next to nothing more, so on one thread
            // all four go in one pass after the reverb.
            reverb(send, stems[MUSIC], sr, fs.reverb_decay_s, fs.reverb_damping, run);
            if (run.stopped()) return;
            stem_filter_four({stems[DRUMS].data(), stems[BASS].data(), stems[MUSIC].data(), stems[VOICE].data()},
                             length, sr, {band(DRUMS), band(BASS), band(MUSIC), band(VOICE)});
            run(STEM_COUNT * stretches, drive_and_means);
        } else {
            // With more threads the reverb, the longest work that cannot be
            // cut in time, sets the pace: its left and right go side by side
            // (they share nothing but the bus they read), and the other three
            // stems are filtered, driven and measured alongside them (Drums
            // and Bass side by side). Music's filter waits for both halves:
            // the one that ends last runs it. Music's drive and measure,
            // after it, go on every thread.
            std::atomic<int> halves_done{0};
            run(4, [&](size_t piece) {
                if (piece < 2) {
                    reverb_channel(send, stems[MUSIC], static_cast<uint32_t>(piece), sr, fs.reverb_decay_s,
                                   fs.reverb_damping, run);
                    if (halves_done.fetch_add(1, std::memory_order_acq_rel) == 1 && !run.stopped())
                        filter(stems[MUSIC], sr, bands[MUSIC].highpass_hz, bands[MUSIC].lowpass_hz);
                } else if (piece == 2) {
                    filter_pair(DRUMS, BASS);
                    all_stretches(DRUMS);
                    all_stretches(BASS);
                } else {
                    filter(stems[VOICE], sr, bands[VOICE].highpass_hz, bands[VOICE].lowpass_hz);
                    all_stretches(VOICE);
                }
            });
            if (run.stopped()) return;
            run(stretches, [&](size_t p) { drive_and_means(MUSIC * stretches + p); });
        }
    }
    if (run.stopped()) return;
    // The levels are set before ducking and width (Music and Voice) lower or
    // change them.
    std::array<std::optional<float>, STEM_COUNT> gains;
    for (size_t s = 0; s < STEM_COUNT; ++s) gains[s] = gain_from_means(means[s], fs.target_db[s]);
    run(STEM_COUNT * stretches, [&](size_t piece) {
        const Stretch t = stretch(piece);
        const std::span<float> part = std::span<float>(stems[t.stem]).subspan(t.from, t.to - t.from);
        const std::optional<float> gain = gains[t.stem];
        // Drums and Bass are only levelled; Music and Voice take level,
        // ducking and width in one pass, on whole frames (a level block is
        // an even number of samples). Both flush what they write.
        if (t.stem == MUSIC || t.stem == VOICE)
            simd::at_widest<LevelDuckSetWidth>(part, uint64_t{t.from / 2}, gain, kick_frames, loop.frames, release,
                                               fs.duck_depth, width);
        else
            simd::at_widest<LevelAndFlush>(part, gain);
    });
    // The flush is the last step, after the edge fades: every other sample
    // was flushed above as it was written for the last time.
    for (auto& stem : stems) {
        fade_edges(stem, loop.edge_fade);
        flush_edges(stem, loop.edge_fade);
    }
}

}  // namespace korva
