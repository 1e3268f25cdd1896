#include "finish/reverb.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

#include "finish/filter_stages.hpp"
#include "finish/stem_filter.hpp"
#include "korva/cr_math.hpp"
#include "korva/numeric.hpp"
#include "simd/dispatch.hpp"
#include "simd/vec.hpp"

namespace korva {

namespace {

constexpr float ALLPASS_GAIN = 0.6f;
constexpr float COMB_SUM_GAIN = 0.18f;
constexpr float RETURN_LEVEL = 0.8f;
constexpr float RETURN_HIGHPASS_HZ = 220.0f;
static_assert(RETURN_HIGHPASS_HZ > 0.0f, "the combs' loop always runs the return's high-pass");
constexpr float RETURN_LOWPASS_HZ = 9000.0f;
constexpr float RIGHT_OFFSET_MS = 0.9f;

// A delay line must hold at least one frame; below about 600 Hz the shortest
// lengths would truncate to nothing and the index would have nowhere to go.
uint64_t delay_frames(float seconds_times_rate) { return std::max<uint64_t>(1, sat_u64(seconds_times_rate)); }

// The return is made, band-limited and added to Music a piece at a time, so
// that it never needs a buffer the length of the loop.
constexpr uint64_t PIECE_FRAMES = 4096;

// W floats side by side, four in SSE2's registers, eight in AVX2's or
// sixteen in AVX-512's; the band's two channels in a pair.
template <int W>
using Vec = simd::Floats<W>;
using Pair = simd::Floats<2>;

// The return of both channels: pre-delayed read of the send bus, eight damped
// combs in parallel per channel, two allpasses in series, stored into a piece
// of the interleaved return. Runs piece by piece, carrying its state from one
// piece to the next.
//
// The work goes in blocks that end wherever a comb's position wraps, so no
// block is longer than any delay: within a block each value a comb or allpass
// reads was written before the block, and the reads are runs of the buffers.
// The comb sums and the allpasses then go frame by frame side by side, and the
// only serial chains left are the sixteen damp recursions, which run side by
// side as the lanes of vectors of combs. Each value sees the same operations
// in the same order as a frame-by-frame loop.
//
// CH is 2 for both channels, interleaved, or 1 for channel `first` alone,
// into a buffer of its own: the channels share nothing, so each one's values
// are the same either way.
template <uint32_t CH>
class Return {
public:
    static constexpr size_t COMBS = COMB_DELAYS_MS.size();  // per channel
    static constexpr size_t LANES = CH * COMBS;             // left's combs, then right's

    Return(float sample_rate, float decay_time, float damping, uint32_t first = 0)
        : first_(first),
          predelay_(sat_u64(0.018f * sample_rate)),
          damping_(damping) {
        for (uint32_t ch = 0; ch < CH; ++ch) {
            ap1_[ch].buffer.assign(delay_frames(0.0051f * sample_rate), 0.0f);
            ap2_[ch].buffer.assign(delay_frames(0.0017f * sample_rate), 0.0f);
            std::vector<Comb> combs = make_combs(COMB_DELAYS_MS, first + ch, sample_rate, decay_time);
            for (size_t k = 0; k < COMBS; ++k) combs_[ch * COMBS + k] = std::move(combs[k]);
        }
        for (size_t c = 0; c < LANES; ++c) {
            damp_[c] = combs_[c].damp_state;
            feedback_[c] = combs_[c].feedback;
        }
    }

    // Return frames [from, from + count) into out[CH * k + channel]. Where
    // the processor has AVX2 the damp chains run eight combs to a vector
    // instead of four, with AVX-512 all sixteen; the values are the same.
    //
    // Alongside the combs, `side` is band-limited a frame at a time beside
    // each frame of the damp chains: its filter is a chain through every
    // frame too, and the two chains interleaved overlap in the processor.
    // What is left of it after the combs is for the caller.
    struct Side {
        StemFilter* band = nullptr;
        float* buffer = nullptr;
        uint64_t frames = 0;
    };
    void run(const float* send, uint64_t from, uint64_t count, float* out, Side& side) {
        side_ = &side;
        simd::at_widest<AtWidth>(this, send, from, count, out);
    }

private:
    // One channel's eight combs fill at most eight lanes.
    struct AtWidth {
        template <int W>
        [[gnu::always_inline]] static inline void run(Return* r, const float* send, uint64_t from, uint64_t count,
                                                      float* out) {
            r->template run_all<(W < static_cast<int>(LANES) ? W : static_cast<int>(LANES))>(send, from, count, out);
        }
    };

    template <int W>
    [[gnu::always_inline]] inline void run_all(const float* send, uint64_t from, uint64_t count, float* out) {
        // The pre-delay is an offset of the read position, not a buffer.
        const uint64_t silent = std::min(count, predelay_ > from ? predelay_ - from : 0);
        for (uint32_t ch = 0; ch < CH; ++ch)
            for (uint64_t j = 0; j < silent; ++j) input_[ch][j] = 0.0f;
        for (uint64_t j = silent; j < count; ++j) {
            const float* x = send + 2 * (from + j - predelay_) + first_;
            for (uint32_t ch = 0; ch < CH; ++ch) input_[ch][j] = x[ch];
        }
        // A block ends where the next comb's run of its buffer wraps, so no
        // block is longer than any comb and each comb's reads are one run.
        for (uint64_t j = 0; j < count;) {
            uint64_t n = count - j;
            for (const Comb& c : combs_) n = std::min<uint64_t>(n, c.buffer.size() - c.pos);
            if (side_->band->low())
                combs<W, true>(j, n);
            else
                combs<W, false>(j, n);
            j += n;
        }
        for (uint32_t ch = 0; ch < CH; ++ch) {
            ap1_[ch].template run<false>(sum_[ch], count);
            ap2_[ch].template run<true>(sum_[ch], count);
        }
        for (uint64_t j = 0; j < count; ++j)
            for (uint32_t ch = 0; ch < CH; ++ch) out[CH * j + ch] = sum_[ch][j];
    }

    struct Allpass {
        std::vector<float> buffer;
        uint64_t index = 0;


        // In place over s, a run of the buffer at a time: no position is read
        // after this call has written it.
        template <bool NegatedGain>
        [[gnu::always_inline]] inline void run(float* s, uint64_t count) {
            const uint64_t length = buffer.size();
            while (count > 0) {
                const uint64_t n = std::min(count, length - index);
                float* __restrict b = buffer.data() + index;
                float* __restrict y = s;
                for (uint64_t j = 0; j < n; ++j) {
                    const float v = b[j];
                    const float u = y[j] + v * ALLPASS_GAIN;
                    b[j] = u;
                    y[j] = NegatedGain ? v + u * -ALLPASS_GAIN : v - u * ALLPASS_GAIN;
                }
                index += n;
                if (index == length) index = 0;
                s += n;
                count -= n;
            }
        }
    };

    // Frames [at, at + n) of the piece through the combs, n no longer than
    // any comb's buffer from its position on; the sums go to sum_. W frames
    // at a time while they last, then four, then one.
    template <int W, bool Low>
    [[gnu::always_inline]] inline void combs(uint64_t at, uint64_t n) {
        float* b[LANES];
        for (size_t c = 0; c < LANES; ++c) b[c] = combs_[c].buffer.data() + combs_[c].pos;

        uint64_t j = 0;
        if constexpr (W > 8) comb_frames<W, Low>(b, at, j, n);
        if constexpr (W > 4) comb_frames<8, Low>(b, at, j, n);
        comb_frames<4, Low>(b, at, j, n);
        for (; j < n; ++j)
            for (uint32_t ch = 0; ch < CH; ++ch) {
                float acc = 0.0f;
                for (size_t k = 0; k < COMBS; ++k) {
                    const size_t c = ch * COMBS + k;
                    float& o = b[c][j];
                    acc = acc + o;
                    damp_[c] = damp_[c] + (o - damp_[c]) * damping_;
                    o = damp_[c] * feedback_[c] + input_[ch][at + j];
                }
                sum_[ch][at + j] = acc * COMB_SUM_GAIN;
            }

        for (Comb& c : combs_) {
            c.pos += n;
            if (c.pos == c.buffer.size()) c.pos = 0;
        }
    }

    // W frames at a time from frame j on while W are left before n; the
    // side's band has a low-pass stage when Low.
    template <int W, bool Low>
    [[gnu::always_inline]] inline void comb_frames(float* const* b, uint64_t at, uint64_t& j, uint64_t n) {
        constexpr size_t GROUPS = LANES / W;  // W combs to a group, one channel's each
        Vec<W> damping, d[GROUPS], fb[GROUPS];
        for (int l = 0; l < W; ++l) damping[l] = damping_;
        for (size_t g = 0; g < GROUPS; ++g) {
            d[g] = simd::load<Vec<W>>(&damp_[g * W]);
            fb[g] = simd::load<Vec<W>>(&feedback_[g * W]);
        }
        // The band's left and right as the two lanes of a pair, as its own
        // loop has them; one channel alone as a float.
        using Band = std::conditional_t<CH == 2, Pair, float>;
        Side& side = *side_;
        StemFilter& band = *side.band;
        StemFilter::Lane &left = band.left(), &right = band.right();
        Band a_hp, a_lp, s1, s2, y;
        if constexpr (CH == 2) {
            a_hp = Pair{band.a_hp(), band.a_hp()};
            a_lp = Pair{band.a_lp(), band.a_lp()};
            s1 = Pair{left.s1, right.s1};
            s2 = Pair{left.s2, right.s2};
            y = Pair{left.y, right.y};
        } else {
            const StemFilter::Lane& lane = first_ == 0 ? left : right;
            a_hp = band.a_hp();
            a_lp = band.a_lp();
            s1 = lane.s1;
            s2 = lane.s2;
            y = lane.y;
        }
        for (; j + W <= n; j += W) {
            const bool banding = side.frames >= W;
            // The sum takes the raw delayed values, comb by comb from zero.
            // With eight lanes a group is a channel's combs, with sixteen
            // both channels', whose loads the group's turn takes too.
            if constexpr (W < COMBS) {
                for (uint32_t ch = 0; ch < CH; ++ch) {
                    Vec<W> acc = {};
                    for (size_t k = 0; k < COMBS; ++k) acc = acc + simd::load<Vec<W>>(b[ch * COMBS + k] + j);
                    simd::store(&sum_[ch][at + j], acc * COMB_SUM_GAIN);
                }
            }
            // A group's W frames of its W combs become W vectors of the
            // combs, one per frame. The groups' chains are independent and
            // go frame by frame side by side, with the band's beside them, so
            // that they overlap in the processor. Only the feedback is damped.
            // Below sixteen lanes (and their thirty-two registers) the turned
            // vectors wait in memory: the registers are kept for the chains,
            // whose steps would otherwise wait on spills.
            Vec<W> v[GROUPS][W];
            for (size_t g = 0; g < GROUPS; ++g) {
                float* const* p = b + g * W;
                Vec<W> u[W];
                for (int l = 0; l < W; ++l) u[l] = simd::load<Vec<W>>(p[l] + j);
                if constexpr (W >= COMBS) {
                    for (size_t ch = 0; ch < W / COMBS; ++ch) {
                        Vec<W> acc = {};
                        for (size_t k = 0; k < COMBS; ++k) acc = acc + u[ch * COMBS + k];
                        simd::store(&sum_[g * W / COMBS + ch][at + j], acc * COMB_SUM_GAIN);
                    }
                }
                simd::transpose_matrix(u);
                for (int l = 0; l < W; ++l) v[g][l] = u[l];
            }
            if constexpr (W < 16) asm("" : "+m"(v));
            auto damp = [&](int r) __attribute__((always_inline)) {
                for (size_t g = 0; g < GROUPS; ++g) {
                    d[g] = d[g] + (v[g][r] - d[g]) * damping;
                    v[g][r] = d[g] * fb[g];
                }
            };
            if (banding) {
                for (int r = 0; r < W; ++r) {
                    damp(r);
                    if constexpr (CH == 2) {
                        Pair x = simd::load<Pair>(side.buffer + 2 * r);
                        stages<true, Low>(x, s1, s2, y, a_hp, a_lp);
                        simd::store(side.buffer + 2 * r, x);
                    } else {
                        stages<true, Low>(side.buffer[r], s1, s2, y, a_hp, a_lp);
                    }
                }
            } else {
                for (int r = 0; r < W; ++r) damp(r);
            }
            if constexpr (W < 16) asm("" : "+m"(v));
            for (size_t g = 0; g < GROUPS; ++g) {
                float* const* p = b + g * W;
                Vec<W> u[W];
                for (int l = 0; l < W; ++l) u[l] = v[g][l];
                simd::transpose_matrix(u);
                // The input joins each comb's W frames at once: its
                // channel's, the first's unless the group holds both.
                const Vec<W> x = simd::load<Vec<W>>(&input_[g * W / COMBS][at + j]);
                const Vec<W> x1 = W > COMBS ? simd::load<Vec<W>>(&input_[1][at + j]) : x;
                for (int l = 0; l < W; ++l) simd::store(p[l] + j, u[l] + (static_cast<size_t>(l) < COMBS ? x : x1));
            }
            if (banding) {
                side.buffer += CH * W;
                side.frames -= W;
            }
        }
        for (size_t g = 0; g < GROUPS; ++g) simd::store(&damp_[g * W], d[g]);
        if constexpr (CH == 2) {
            left = {s1[0], s2[0], y[0]};
            right = {s1[1], s2[1], y[1]};
        } else {
            (first_ == 0 ? left : right) = {s1, s2, y};
        }
    }

    Side* side_ = nullptr;
    Comb combs_[LANES];
    uint32_t first_;
    uint64_t predelay_;
    float damping_;
    float damp_[LANES], feedback_[LANES];
    Allpass ap1_[CH], ap2_[CH];
    float input_[CH][PIECE_FRAMES];
    float sum_[CH][PIECE_FRAMES];
};

// The band over the rest of one channel's piece, as StemFilter::run has it
// for that channel of a pair.
template <bool Low>
void band_one(StemFilter::Lane& lane, float a_hp, float a_lp, float* x, uint64_t frames) {
    float s1 = lane.s1, s2 = lane.s2, y = lane.y;
    for (uint64_t k = 0; k < frames; ++k) stages<true, Low>(x[k], s1, s2, y, a_hp, a_lp);
    lane = {s1, s2, y};
}

}  // namespace

std::vector<Comb> make_combs(const std::array<float, 8>& delays_ms, uint32_t channel, float sample_rate,
                             float decay_time) {
    std::vector<Comb> combs;
    combs.reserve(delays_ms.size());
    for (float d : delays_ms) {
        const float ms = static_cast<float>(channel) * RIGHT_OFFSET_MS + d;
        const uint64_t length = delay_frames(ms * sample_rate / 1000.0f);
        Comb comb;
        comb.buffer.assign(length, 0.0f);
        // Loop gain that falls by 60 dB over decay_time seconds.
        comb.feedback = math::pow(10.0f, static_cast<float>(length) * -3.0f / sample_rate / decay_time);
        combs.push_back(std::move(comb));
    }
    return combs;
}

// Each piece's return is band-limited while the next piece goes through the
// combs, so two pieces are held.
struct ReverbStream::State {
    State(const std::vector<float>& send, std::vector<float>& music, uint64_t frames, float sample_rate,
          float decay_time, float damping)
        : ret(std::make_unique<Return<2>>(sample_rate, decay_time, damping)),
          band(sample_rate, RETURN_HIGHPASS_HZ, RETURN_LOWPASS_HZ),
          send(send),
          music(music),
          // The bus may still be filling up to the loop's frames.
          held(2 * std::min(PIECE_FRAMES, std::max(frames, send.size() / 2)) + 1),
          rets(2 * held, 0.0f) {}

    // Some 64 KB of state and scratch: on the heap, not the stack.
    std::unique_ptr<Return<2>> ret;
    StemFilter band;
    const std::vector<float>& send;
    std::vector<float>& music;
    size_t held;
    std::vector<float> rets;
    uint64_t done = 0;
};

ReverbStream::ReverbStream(const std::vector<float>& send, std::vector<float>& music, uint64_t frames,
                           float sample_rate, float decay_time, float damping)
    : state_(std::make_unique<State>(send, music, frames, sample_rate, decay_time, damping)) {}

ReverbStream::~ReverbStream() = default;

void ReverbStream::run_until(uint64_t end) {
    State& st = *state_;
    std::vector<float>& music = st.music;
    // An odd last value of the bus has no return: it is left out as the
    // filter leaves out an odd last sample.
    const uint64_t frames = std::min<uint64_t>(end, st.send.size() / 2);
    auto add_to_music = [&](uint64_t from, uint64_t count, const float* ret) {
        if (2 * from >= music.size()) return;
        float* m = music.data() + 2 * from;
        const size_t n = std::min<size_t>(2 * count, music.size() - 2 * from);
        for (size_t k = 0; k < n; ++k) m[k] = m[k] + ret[k] * RETURN_LEVEL;
    };
    uint64_t last_from = 0, last_count = 0;
    float* last = nullptr;
    for (uint64_t from = st.done, p = 0; from < frames; from += PIECE_FRAMES, ++p) {
        const uint64_t count = std::min(PIECE_FRAMES, frames - from);
        float* ret = st.rets.data() + (p % 2) * st.held;
        Return<2>::Side side{.band = &st.band, .buffer = last, .frames = last_count};
        st.ret->run(st.send.data(), from, count, ret, side);
        if (last_count > 0) {
            st.band.run(side.buffer, 2 * side.frames);
            add_to_music(last_from, last_count, last);
        }
        last = ret;
        last_from = from;
        last_count = count;
    }
    if (last_count > 0) {
        st.band.run(last, 2 * last_count);
        add_to_music(last_from, last_count, last);
    }
    st.done = std::max(st.done, frames);
}

void reverb_channel(const std::vector<float>& send, std::vector<float>& music, uint32_t channel, float sample_rate,
                    float decay_time, float damping, const PieceRunner& run) {
    const uint64_t frames = send.size() / 2;
    // Some 40 KB of state and scratch: on the heap, not the stack.
    auto ret = std::make_unique<Return<1>>(sample_rate, decay_time, damping, channel);
    StemFilter band(sample_rate, RETURN_HIGHPASS_HZ, RETURN_LOWPASS_HZ);
    StemFilter::Lane& lane = channel == 0 ? band.left() : band.right();
    const size_t held = std::min(PIECE_FRAMES, frames);
    std::vector<float> rets(2 * held, 0.0f);
    auto add_to_music = [&](uint64_t from, uint64_t count, const float* r) {
        for (uint64_t k = 0; k < count; ++k) {
            const size_t at = 2 * (from + k) + channel;
            if (at >= music.size()) return;
            music[at] = music[at] + r[k] * RETURN_LEVEL;
        }
    };
    auto band_rest = [&](float* x, uint64_t n) {
        if (band.low())
            band_one<true>(lane, band.a_hp(), band.a_lp(), x, n);
        else
            band_one<false>(lane, band.a_hp(), band.a_lp(), x, n);
    };
    constexpr uint64_t STRETCH = 16 * PIECE_FRAMES;
    uint64_t last_from = 0, last_count = 0;
    float* last = nullptr;
    for (uint64_t from = 0, p = 0; from < frames; from += PIECE_FRAMES, ++p) {
        // Some milliseconds a stretch: an unwanted render stops within one.
        if (from % STRETCH == 0 && run.stopped()) return;
        const uint64_t count = std::min(PIECE_FRAMES, frames - from);
        float* r = rets.data() + (p % 2) * held;
        Return<1>::Side side{.band = &band, .buffer = last, .frames = last_count};
        ret->run(send.data(), from, count, r, side);
        if (last_count > 0) {
            band_rest(side.buffer, side.frames);
            add_to_music(last_from, last_count, last);
        }
        last = r;
        last_from = from;
        last_count = count;
    }
    if (last_count > 0) {
        band_rest(last, last_count);
        add_to_music(last_from, last_count, last);
    }
    if (channel == 0 && send.size() % 2 != 0 && music.size() >= send.size()) {
        float& odd = music[send.size() - 1];
        odd = odd + 0.0f * RETURN_LEVEL;
    }
}

void reverb(const std::vector<float>& send, std::vector<float>& music, float sample_rate, float decay_time,
            float damping, const PieceRunner& run) {
    const uint64_t frames = send.size() / 2;
    ReverbStream stream(send, music, frames, sample_rate, decay_time, damping);
    // Some milliseconds a stretch: an unwanted render stops within one.
    constexpr uint64_t STRETCH = 16 * PIECE_FRAMES;
    for (uint64_t to = 0; to < frames;) {
        if (run.stopped()) return;
        to = std::min(frames, to + STRETCH);
        stream.run_until(to);
    }
    if (send.size() % 2 != 0 && music.size() >= send.size()) {
        float& last = music[send.size() - 1];
        last = last + 0.0f * RETURN_LEVEL;
    }
}

}  // namespace korva
