#include "reverb.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "../math/cr_math.hpp"
#include "../numeric.hpp"
#include "stem_filter.hpp"

// The lane helpers are always inlined: no vector crosses a call boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace korva {

namespace {

constexpr float ALLPASS_GAIN = 0.6f;
constexpr float COMB_SUM_GAIN = 0.18f;
constexpr float RETURN_LEVEL = 0.8f;
constexpr float RETURN_HIGHPASS_HZ = 220.0f;
constexpr float RETURN_LOWPASS_HZ = 9000.0f;
constexpr float RIGHT_OFFSET_MS = 0.9f;

// A delay line must hold at least one frame; below about 600 Hz the shortest
// lengths would truncate to nothing and the index would have nowhere to go.
uint64_t delay_frames(float seconds_times_rate) { return std::max<uint64_t>(1, sat_u64(seconds_times_rate)); }

// The return is made, band-limited and added to Music a piece at a time, so
// that it never needs a buffer the length of the loop.
constexpr uint64_t PIECE_FRAMES = 4096;

// Four floats side by side; each lane's arithmetic is the same as if it ran
// alone.
typedef float Quad __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Quad load(const float* p) {
    Quad q;
    std::memcpy(&q, p, sizeof q);
    return q;
}
[[gnu::always_inline]] inline void store(float* p, Quad q) { std::memcpy(p, &q, sizeof q); }

// Rows become columns: r[i][l] = r[l][i] afterwards.
[[gnu::always_inline]] inline void transpose(Quad& r0, Quad& r1, Quad& r2, Quad& r3) {
    const Quad t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
    const Quad t1 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
    const Quad t2 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
    const Quad t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
    r0 = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    r1 = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    r2 = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    r3 = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

// The return of both channels: pre-delayed read of the send bus, eight damped
// combs in parallel per channel, two allpasses in series, stored into a piece
// of the interleaved return. Runs piece by piece, carrying its state from one
// piece to the next.
//
// Every delay is longer than a block, so within a block each value a comb or
// allpass reads was written before the block: the reads are runs of the
// buffer, the comb sums and the allpasses go frame by frame side by side, and
// the only serial chains left are the sixteen damp recursions, which run side
// by side as four lanes of four combs. Each value sees the same operations in
// the same order as a sample-by-sample loop.
class Return {
public:
    static constexpr size_t COMBS = COMB_DELAYS_MS.size();  // per channel
    static constexpr size_t LANES = 2 * COMBS;              // left's combs, then right's
    static constexpr size_t GROUPS = LANES / 4;

    Return(float sample_rate, float decay_time, float damping)
        : predelay_(sat_u64(0.018f * sample_rate)),
          damping_(damping),
          ap1_{Allpass(delay_frames(0.0051f * sample_rate)), Allpass(delay_frames(0.0051f * sample_rate))},
          ap2_{Allpass(delay_frames(0.0017f * sample_rate)), Allpass(delay_frames(0.0017f * sample_rate))} {
        for (uint32_t ch = 0; ch < 2; ++ch) {
            std::vector<Comb> combs = make_combs(COMB_DELAYS_MS, ch, sample_rate, decay_time);
            for (size_t k = 0; k < COMBS; ++k) combs_[ch * COMBS + k] = std::move(combs[k]);
        }
        for (size_t g = 0; g < GROUPS; ++g)
            for (size_t l = 0; l < 4; ++l) {
                damp_[g][l] = combs_[4 * g + l].damp_state;
                feedback_[g][l] = combs_[4 * g + l].feedback;
            }
    }

    // Return frames [from, from + count) into out[2 * k + channel]. Where
    // the processor has AVX2 the same operations run in its encoding, whose
    // three operands save the copies between registers; the values are the
    // same.
    void run(const float* send, uint64_t from, uint64_t count, float* out) {
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2) {
            run_avx2(send, from, count, out);
        } else {
            run_sse2(send, from, count, out);
        }
    }

private:
    void run_sse2(const float* send, uint64_t from, uint64_t count, float* out) { run_all(send, from, count, out); }
    [[gnu::target("avx2")]] void run_avx2(const float* send, uint64_t from, uint64_t count, float* out) {
        run_all(send, from, count, out);
    }

    [[gnu::always_inline]] inline void run_all(const float* send, uint64_t from, uint64_t count, float* out) {
        // The pre-delay is an offset of the read position, not a buffer.
        const uint64_t silent = std::min(count, predelay_ > from ? predelay_ - from : 0);
        for (uint64_t j = 0; j < silent; ++j) input_[0][j] = input_[1][j] = 0.0f;
        for (uint64_t j = silent; j < count; ++j) {
            const float* x = send + 2 * (from + j - predelay_);
            input_[0][j] = x[0];
            input_[1][j] = x[1];
        }
        // A block ends where the next comb's run of its buffer wraps, so no
        // block is longer than any comb and each comb's reads are one run.
        for (uint64_t j = 0; j < count;) {
            uint64_t n = count - j;
            for (const Comb& c : combs_) n = std::min<uint64_t>(n, c.buffer.size() - c.pos);
            combs(j, n);
            j += n;
        }
        for (uint32_t ch = 0; ch < 2; ++ch) {
            ap1_[ch].run<false>(sum_[ch], count);
            ap2_[ch].run<true>(sum_[ch], count);
        }
        for (uint64_t j = 0; j < count; ++j) {
            out[2 * j] = sum_[0][j];
            out[2 * j + 1] = sum_[1][j];
        }
    }

    struct Allpass {
        std::vector<float> buffer;
        uint64_t index = 0;

        explicit Allpass(uint64_t length) : buffer(length, 0.0f) {}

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
    // any comb's buffer from its position on; the sums go to sum_.
    [[gnu::always_inline]] inline void combs(uint64_t at, uint64_t n) {
        float* b[LANES];
        for (size_t c = 0; c < LANES; ++c) b[c] = combs_[c].buffer.data() + combs_[c].pos;

        const Quad damping = {damping_, damping_, damping_, damping_};
        Quad d[GROUPS];
        for (size_t g = 0; g < GROUPS; ++g) d[g] = damp_[g];

        uint64_t j = 0;
        for (; j + 4 <= n; j += 4) {
            // The sum takes the raw delayed values, comb by comb from zero.
            for (uint32_t ch = 0; ch < 2; ++ch) {
                Quad acc = {0.0f, 0.0f, 0.0f, 0.0f};
                for (size_t k = 0; k < COMBS; ++k) acc = acc + load(b[ch * COMBS + k] + j);
                store(&sum_[ch][at + j], acc * COMB_SUM_GAIN);
            }
            // Four combs at a time, whose four frames are turned into four
            // vectors of the combs; the groups' chains are independent, so
            // they overlap in the processor. Only the feedback is damped.
            for (size_t g = 0; g < GROUPS; ++g) {
                float* const* p = b + 4 * g;
                Quad v0 = load(p[0] + j), v1 = load(p[1] + j), v2 = load(p[2] + j), v3 = load(p[3] + j);
                transpose(v0, v1, v2, v3);
                const float* x = &input_[g / (GROUPS / 2)][at + j];
                Quad dg = d[g];
                const Quad fb = feedback_[g];
                dg = dg + (v0 - dg) * damping;
                v0 = dg * fb + x[0];
                dg = dg + (v1 - dg) * damping;
                v1 = dg * fb + x[1];
                dg = dg + (v2 - dg) * damping;
                v2 = dg * fb + x[2];
                dg = dg + (v3 - dg) * damping;
                v3 = dg * fb + x[3];
                d[g] = dg;
                transpose(v0, v1, v2, v3);
                store(p[0] + j, v0);
                store(p[1] + j, v1);
                store(p[2] + j, v2);
                store(p[3] + j, v3);
            }
        }
        // The last few frames, and every frame where a comb is shorter than
        // four frames, one at a time.
        for (; j < n; ++j)
            for (uint32_t ch = 0; ch < 2; ++ch) {
                float acc = 0.0f;
                for (size_t k = 0; k < COMBS; ++k) {
                    const size_t c = ch * COMBS + k;
                    float& o = b[c][j];
                    float& damp = d[c / 4][c % 4];
                    acc = acc + o;
                    damp = damp + (o - damp) * damping_;
                    o = damp * feedback_[c / 4][c % 4] + input_[ch][at + j];
                }
                sum_[ch][at + j] = acc * COMB_SUM_GAIN;
            }

        for (size_t g = 0; g < GROUPS; ++g) damp_[g] = d[g];
        for (Comb& c : combs_) {
            c.pos += n;
            if (c.pos == c.buffer.size()) c.pos = 0;
        }
    }

    Comb combs_[LANES];
    uint64_t predelay_;
    float damping_;
    Quad damp_[GROUPS], feedback_[GROUPS];
    Allpass ap1_[2], ap2_[2];
    float input_[2][PIECE_FRAMES];
    float sum_[2][PIECE_FRAMES];
};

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

void reverb(RenderContext& ctx, float decay_time, float damping) {
    const float sr = ctx.sample_rate;
    // Some 60 KB of state and scratch: on the heap, not the stack.
    const auto ret_state = std::make_unique<Return>(sr, decay_time, damping);
    StemFilter band(sr, RETURN_HIGHPASS_HZ, RETURN_LOWPASS_HZ);

    std::vector<float>& music = ctx.stems[MUSIC];
    const uint64_t frames = ctx.send.size() / 2;
    // An odd last value of the bus has no return: it is left out as the
    // filter leaves out an odd last sample.
    const bool odd = ctx.send.size() % 2 != 0;
    std::vector<float> ret(2 * std::min(PIECE_FRAMES, frames) + 1, 0.0f);
    for (uint64_t from = 0; from < frames; from += PIECE_FRAMES) {
        const uint64_t count = std::min(PIECE_FRAMES, frames - from);
        ret_state->run(ctx.send.data(), from, count, ret.data());
        band.run(ret.data(), 2 * count);
        if (2 * from >= music.size()) continue;
        float* m = music.data() + 2 * from;
        const size_t n = std::min<size_t>(2 * count, music.size() - 2 * from);
        for (size_t k = 0; k < n; ++k) m[k] = m[k] + ret[k] * RETURN_LEVEL;
    }
    if (odd && music.size() >= ctx.send.size()) {
        float& last = music[ctx.send.size() - 1];
        last = last + 0.0f * RETURN_LEVEL;
    }
}

}  // namespace korva
