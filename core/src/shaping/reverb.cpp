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
// combs in parallel, two allpasses in series, stored into lane `channel`.
void render_channel(const std::vector<float>& send, std::vector<float>& out, uint32_t channel, float sample_rate,
                    float decay_time, float damping) {
    std::vector<Comb> combs = make_combs(COMB_DELAYS_MS, channel, sample_rate, decay_time);
    const uint64_t predelay = sat_u64(0.018f * sample_rate);
    Allpass ap1(delay_frames(0.0051f * sample_rate));
    Allpass ap2(delay_frames(0.0017f * sample_rate));

    // Hot state in locals: the comb loop below is the reverb's whole cost.
    constexpr size_t N = COMB_DELAYS_MS.size();
    float* buf[N];
    uint64_t pos[N], len[N];
    float damp[N], fb[N];
    for (size_t k = 0; k < N; ++k) {
        buf[k] = combs[k].buffer.data();
        pos[k] = combs[k].pos;
        len[k] = combs[k].buffer.size();
        damp[k] = combs[k].damp_state;
        fb[k] = combs[k].feedback;
    }
    float* b1 = ap1.buffer.data();
    float* b2 = ap2.buffer.data();
    const uint64_t a1 = ap1.buffer.size(), a2 = ap2.buffer.size();
    uint64_t i1 = 0, i2 = 0;

    const uint64_t frames = send.size() / 2;
    for (uint64_t i = 0; i < frames; ++i) {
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

        out[2 * i + channel] = o2;
    }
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

void reverb(RenderContext& ctx, float decay_time, float damping) {
    std::vector<float> ret(ctx.send.size(), 0.0f);
    for (uint32_t channel = 0; channel < 2; ++channel)
        render_channel(ctx.send, ret, channel, ctx.sample_rate, decay_time, damping);
    stem_filter(ret.data(), ret.size(), ctx.sample_rate, RETURN_HIGHPASS_HZ, RETURN_LOWPASS_HZ);

    std::vector<float>& music = ctx.stems[MUSIC];
    const size_t n = std::min(ret.size(), music.size());
    for (size_t k = 0; k < n; ++k) music[k] = music[k] + ret[k] * RETURN_LEVEL;
}

}  // namespace korva
