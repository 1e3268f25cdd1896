#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "compose/random.hpp"
#include "finish/reverb.hpp"
#include "finish/stem_filter.hpp"
#include "korva/stems.hpp"

using namespace korva;

namespace {

// The stems and the send bus of a loop, zeroed.
struct Loop {
    Stems stems;
    std::vector<float> send;
    uint64_t frames;
    float sample_rate;
};

Loop context(uint64_t frames, float sr) {
    Loop loop{.stems = {}, .send = std::vector<float>(2 * frames), .frames = frames, .sample_rate = sr};
    for (auto& stem : loop.stems) stem.assign(2 * frames, 0.0f);
    return loop;
}

void reverb(Loop& loop, float decay_time, float damping) {
    korva::reverb(loop.send, loop.stems[MUSIC], loop.sample_rate, decay_time, damping);
}

// Frames at the start of a lane of the Music stem that are exactly zero.
uint64_t leading_silence(const std::vector<float>& stem, uint32_t channel) {
    uint64_t f = 0;
    while (2 * f + channel < stem.size() && stem[2 * f + channel] == 0.0f) ++f;
    return f;
}

}  // namespace

TEST(Reverb, CombLengthsAndFeedbackAt48k) {
    const uint64_t left[8] = {1425, 1780, 1972, 2097, 1502, 1665, 2222, 2395};
    const uint64_t right[8] = {1468, 1824, 2016, 2140, 1545, 1708, 2265, 2438};
    const std::vector<Comb> l = make_combs(COMB_DELAYS_MS, 0, 48000.0f, 1.5f);
    const std::vector<Comb> r = make_combs(COMB_DELAYS_MS, 1, 48000.0f, 1.5f);
    ASSERT_EQ(l.size(), 8u);
    ASSERT_EQ(r.size(), 8u);
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(l[k].buffer.size(), left[k]) << k;
        EXPECT_EQ(r[k].buffer.size(), right[k]) << k;
        // 60 dB down after decay_time: feedback^(sr / L x 1.5) = 0.001.
        EXPECT_NEAR(l[k].feedback, std::pow(10.0, -3.0 * double(left[k]) / 48000.0 / 1.5), 1e-6) << k;
        EXPECT_EQ(l[k].pos, 0u);
        EXPECT_EQ(l[k].damp_state, 0.0f);
    }
    EXPECT_NEAR(l[0].feedback, 0.8722f, 1e-4f);

    // A longer decay gives more feedback on the same lengths.
    const std::vector<Comb> cold = make_combs(COMB_DELAYS_MS, 0, 48000.0f, 3.2f);
    EXPECT_EQ(cold[0].buffer.size(), 1425u);
    EXPECT_GT(cold[0].feedback, l[0].feedback);
}

TEST(Reverb, ReturnStartsAfterPreDelayAndShortestCombPerLane) {
    // An impulse on each lane of the first frame; nothing may come back before
    // the pre-delay (863 frames) plus the lane's shortest comb.
    Loop ctx = context(6000, 48000.0f);
    ctx.send[0] = 1.0f;
    ctx.send[1] = 1.0f;
    reverb(ctx, 1.5f, 0.4f);
    EXPECT_EQ(leading_silence(ctx.stems[MUSIC], 0), 863u + 1425u);
    EXPECT_EQ(leading_silence(ctx.stems[MUSIC], 1), 863u + 1468u);

    // The first echo: the shortest comb gives back the impulse, times 0.18,
    // through both allpasses (-0.6, then -0.6 again), the return's band limit
    // from rest, and the 0.8 return level.
    const float a_hp = 1.0f - expf(-6.2831855f * 220.0f / 48000.0f);
    const float a_lp = 1.0f - expf(-6.2831855f * 9000.0f / 48000.0f);
    const float echo = 0.18f * 0.6f * 0.6f;
    EXPECT_NEAR(ctx.stems[MUSIC][2 * 2288], echo * (1.0f - a_hp) * (1.0f - a_hp) * a_lp * 0.8f, 1e-7f);
    for (size_t s : {DRUMS, BASS, VOICE})
        for (float x : ctx.stems[s]) ASSERT_EQ(x, 0.0f);
}

TEST(Reverb, LeftInputStaysLeft) {
    Loop ctx = context(20000, 48000.0f);
    Random r{5};
    for (uint64_t f = 0; f < 2000; ++f) ctx.send[2 * f] = r.next_unit() - 0.5f;
    reverb(ctx, 2.6f, 0.45f);
    float left_energy = 0.0f;
    for (uint64_t f = 0; f < ctx.frames; ++f) {
        ASSERT_EQ(ctx.stems[MUSIC][2 * f + 1], 0.0f) << f;
        left_energy += ctx.stems[MUSIC][2 * f] * ctx.stems[MUSIC][2 * f];
    }
    EXPECT_GT(left_energy, 0.0f);
}

TEST(Reverb, SilentSendLeavesMusicAlone) {
    Loop ctx = context(4000, 44100.0f);
    Random r{11};
    for (float& x : ctx.stems[MUSIC]) x = r.next_unit();
    const std::vector<float> before = ctx.stems[MUSIC];
    reverb(ctx, 0.8f, 0.6f);
    EXPECT_EQ(ctx.stems[MUSIC], before);
}

TEST(Reverb, ShortMusicStemTakesOnlyItsLength) {
    Loop ctx = context(4000, 48000.0f);
    for (float& x : ctx.send) x = 0.5f;
    ctx.stems[MUSIC].resize(3000 * 2 + 1);
    // A bus with an odd last value too; by channel the same samples.
    ctx.send.push_back(-0.0f);
    std::vector<float> halves = ctx.stems[MUSIC];
    reverb(ctx, 1.5f, 0.4f);
    EXPECT_EQ(ctx.stems[MUSIC].size(), 6001u);
    EXPECT_NE(ctx.stems[MUSIC][5999], 0.0f);
    for (const uint32_t ch : {0u, 1u}) reverb_channel(ctx.send, halves, ch, ctx.sample_rate, 1.5f, 0.4f);
    ASSERT_EQ(halves.size(), ctx.stems[MUSIC].size());
    EXPECT_EQ(std::memcmp(halves.data(), ctx.stems[MUSIC].data(), halves.size() * sizeof(float)), 0);
}

TEST(Reverb, TinySampleRateKeepsOneFrameDelays) {
    // Below about 600 Hz the shortest delays truncate to zero frames; each is
    // held at one frame instead, so the reverb still runs and stays finite.
    for (const Comb& c : make_combs(COMB_DELAYS_MS, 0, 20.0f, 1.5f)) EXPECT_EQ(c.buffer.size(), 1u);
    Loop ctx = context(200, 100.0f);
    for (float& x : ctx.send) x = 1.0f;
    reverb(ctx, 1.5f, 0.4f);
    for (float x : ctx.stems[MUSIC]) ASSERT_TRUE(std::isfinite(x));
}

namespace {

// The reverb as a plain loop, one frame and one comb at a time, for the same
// constants as the product: the reference the block-wise reverb must match
// bit for bit, whatever the delays' lengths.
void reverb_frame_by_frame(Loop& ctx, float decay_time, float damping) {
    const float sr = ctx.sample_rate;
    const uint64_t frames = ctx.send.size() / 2;
    const uint64_t predelay = static_cast<uint64_t>(0.018f * sr);
    std::vector<float> ret(2 * frames, 0.0f);
    for (uint32_t ch = 0; ch < 2; ++ch) {
        std::vector<Comb> combs = make_combs(COMB_DELAYS_MS, ch, sr, decay_time);
        std::vector<float> ap1(std::max<uint64_t>(1, static_cast<uint64_t>(0.0051f * sr)), 0.0f);
        std::vector<float> ap2(std::max<uint64_t>(1, static_cast<uint64_t>(0.0017f * sr)), 0.0f);
        uint64_t i1 = 0, i2 = 0;
        for (uint64_t i = 0; i < frames; ++i) {
            const float x = i < predelay ? 0.0f : ctx.send[2 * (i - predelay) + ch];
            float acc = 0.0f;
            for (Comb& c : combs) {
                const float o = c.buffer[c.pos];
                c.damp_state = c.damp_state + (o - c.damp_state) * damping;
                c.buffer[c.pos] = c.damp_state * c.feedback + x;
                if (++c.pos == c.buffer.size()) c.pos = 0;
                acc = acc + o;
            }
            const float s = acc * 0.18f;
            const float v1 = ap1[i1];
            const float u1 = s + v1 * 0.6f;
            ap1[i1] = u1;
            if (++i1 == ap1.size()) i1 = 0;
            const float o1 = v1 - u1 * 0.6f;
            const float v2 = ap2[i2];
            const float u2 = o1 + v2 * 0.6f;
            ap2[i2] = u2;
            if (++i2 == ap2.size()) i2 = 0;
            ret[2 * i + ch] = v2 + u2 * -0.6f;
        }
    }
    stem_filter(ret.data(), ret.size(), sr, 220.0f, 9000.0f);
    std::vector<float>& music = ctx.stems[MUSIC];
    for (size_t k = 0; k < std::min(music.size(), ret.size()); ++k) music[k] = music[k] + ret[k] * 0.8f;
}

}  // namespace

TEST(Reverb, MatchesFrameByFrameLoopAtEveryDelayLength) {
    // Rates where some delays are one frame, a few frames (shorter than the
    // four a vector holds), or long; lengths past several pieces so that each
    // comb wraps many times at odd places.
    struct Case {
        float rate;
        uint64_t frames;
        float decay, damping;
    } const cases[] = {{20.0f, 300, 1.5f, 0.4f},      {100.0f, 1000, 3.2f, 0.35f},   {700.0f, 5000, 0.8f, 0.6f},
                       {2000.0f, 9000, 1.5f, 0.4f},   {8000.0f, 13001, 2.6f, 0.45f}, {22050.0f, 9000, 1.5f, 0.4f},
                       {48000.0f, 20000, 1.5f, 0.4f}, {192000.0f, 9000, 2.6f, 0.45f}};
    for (const Case& c : cases) {
        Loop got = context(c.frames, c.rate);
        Random r{7};
        for (float& x : got.send) x = (r.next_unit() - 0.5f) * 0.4f;
        for (float& x : got.stems[MUSIC]) x = r.next_unit() - 0.5f;
        Loop want = context(c.frames, c.rate);
        want.send = got.send;
        want.stems[MUSIC] = got.stems[MUSIC];

        // The same reverb fed in stretches that end anywhere: inside a
        // piece, inside a run of eight, one frame at a time.
        Loop cut = context(c.frames, c.rate);
        cut.send = got.send;
        cut.stems[MUSIC] = got.stems[MUSIC];
        // Its two channels alone, right first.
        Loop halves = context(c.frames, c.rate);
        halves.send = got.send;
        halves.stems[MUSIC] = got.stems[MUSIC];

        reverb(got, c.decay, c.damping);
        reverb_frame_by_frame(want, c.decay, c.damping);
        {
            ReverbStream stream(cut.send, cut.stems[MUSIC], cut.frames, cut.sample_rate, c.decay, c.damping);
            for (const uint64_t end : {1u, 2u, 9u, 100u, 4095u, 4097u, 4105u, 9001u, 13000u})
                stream.run_until(std::min(end, c.frames));
            stream.run_until(c.frames);
        }
        for (const uint32_t ch : {1u, 0u})
            reverb_channel(halves.send, halves.stems[MUSIC], ch, c.rate, c.decay, c.damping);
        const std::vector<float>& b = want.stems[MUSIC];
        for (const Loop* ctx : {&got, &cut, &halves}) {
            const std::vector<float>& a = ctx->stems[MUSIC];
            ASSERT_EQ(a.size(), b.size());
            size_t first = a.size();
            for (size_t k = 0; k < a.size() && first == a.size(); ++k)
                if (std::memcmp(&a[k], &b[k], sizeof(float)) != 0) first = k;
            EXPECT_EQ(first, a.size()) << "rate " << c.rate
                                       << (ctx == &cut ? " in stretches" : ctx == &halves ? " by channel" : "")
                                       << ": first differing sample";
        }
    }
}
