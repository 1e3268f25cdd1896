#include "reverb.hpp"

#include <algorithm>
#include <cmath>

#include "../math/cr_math.hpp"
#include "../numeric.hpp"
#include "stem_filter.hpp"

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

struct Allpass {
    std::vector<float> buffer;
    uint64_t index = 0;

    explicit Allpass(uint64_t length) : buffer(length, 0.0f) {}
};

// One channel of the return: pre-delayed read of the send bus, eight damped
// combs in parallel, two allpasses in series, stored into lane `channel` of a
// piece of the return. Runs piece by piece, carrying its state from one piece
// to the next.
class Channel {
public:
    Channel(uint32_t channel, float sample_rate, float decay_time, float damping)
        : combs_(make_combs(COMB_DELAYS_MS, channel, sample_rate, decay_time)),
          ap1_(delay_frames(0.0051f * sample_rate)),
          ap2_(delay_frames(0.0017f * sample_rate)),
          predelay_(sat_u64(0.018f * sample_rate)),
          channel_(channel),
          damping_(damping) {}

    // Return frames [from, from + count) into out[2 * k + channel].
    void run(const float* send, uint64_t from, uint64_t count, float* out) {
        // Hot state in locals: the comb loop below is the reverb's whole cost.
        constexpr size_t N = COMB_DELAYS_MS.size();
        float* buf[N];
        uint64_t pos[N], len[N];
        float damp[N], fb[N];
        for (size_t k = 0; k < N; ++k) {
            buf[k] = combs_[k].buffer.data();
            pos[k] = combs_[k].pos;
            len[k] = combs_[k].buffer.size();
            damp[k] = combs_[k].damp_state;
            fb[k] = combs_[k].feedback;
        }
        float* b1 = ap1_.buffer.data();
        float* b2 = ap2_.buffer.data();
        const uint64_t a1 = ap1_.buffer.size(), a2 = ap2_.buffer.size();
        uint64_t i1 = ap1_.index, i2 = ap2_.index;
        const float damping = damping_;
        const uint64_t predelay = predelay_;
        const uint32_t channel = channel_;

        for (uint64_t j = 0; j < count; ++j) {
            const uint64_t i = from + j;
            // The pre-delay is an offset of the read position, not a buffer.
            const float x = i < predelay ? 0.0f : send[2 * (i - predelay) + channel];
            float acc = 0.0f;
            for (size_t k = 0; k < N; ++k) {
                // The sum takes the raw delayed value; only the feedback is damped.
                const float o = buf[k][pos[k]];
                damp[k] = damp[k] + (o - damp[k]) * damping;
                buf[k][pos[k]] = damp[k] * fb[k] + x;
                if (++pos[k] == len[k]) pos[k] = 0;
                acc = acc + o;
            }
            const float s = acc * COMB_SUM_GAIN;

            const float v1 = b1[i1];
            const float u1 = s + v1 * ALLPASS_GAIN;
            b1[i1] = u1;
            if (++i1 == a1) i1 = 0;
            const float o1 = v1 - u1 * ALLPASS_GAIN;

            const float v2 = b2[i2];
            const float u2 = o1 + v2 * ALLPASS_GAIN;
            b2[i2] = u2;
            if (++i2 == a2) i2 = 0;
            const float o2 = v2 + u2 * -ALLPASS_GAIN;

            out[2 * j + channel] = o2;
        }

        for (size_t k = 0; k < N; ++k) {
            combs_[k].pos = pos[k];
            combs_[k].damp_state = damp[k];
        }
        ap1_.index = i1;
        ap2_.index = i2;
    }

private:
    std::vector<Comb> combs_;
    Allpass ap1_, ap2_;
    uint64_t predelay_;
    uint32_t channel_;
    float damping_;
};

// The return is made, band-limited and added to Music a piece at a time, so
// that it never needs a buffer the length of the loop.
constexpr uint64_t PIECE_FRAMES = 4096;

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
    Channel left(0, sr, decay_time, damping), right(1, sr, decay_time, damping);
    StemFilter band(sr, RETURN_HIGHPASS_HZ, RETURN_LOWPASS_HZ);

    std::vector<float>& music = ctx.stems[MUSIC];
    const uint64_t frames = ctx.send.size() / 2;
    // An odd last value of the bus has no return: it is left out as the
    // filter leaves out an odd last sample.
    const bool odd = ctx.send.size() % 2 != 0;
    std::vector<float> ret(2 * std::min(PIECE_FRAMES, frames) + 1, 0.0f);
    for (uint64_t from = 0; from < frames; from += PIECE_FRAMES) {
        const uint64_t count = std::min(PIECE_FRAMES, frames - from);
        left.run(ctx.send.data(), from, count, ret.data());
        right.run(ctx.send.data(), from, count, ret.data());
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
