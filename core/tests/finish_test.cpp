#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "compose/random.hpp"
#include "compose/score.hpp"
#include "finish/finish.hpp"
#include "finish/reverb.hpp"
#include "finish/stem_filter.hpp"
#include "korva/bank.hpp"
#include "korva/generator.hpp"
#include "korva/mix.hpp"
#include "render/render.hpp"

using namespace korva;

namespace {

const Bank& empty_bank() {
    static const Bank bank(std::vector<float>{}, {});
    return bank;
}

double block_rms(const std::vector<float>& v, size_t start, size_t n) {
    double sum = 0.0;
    for (size_t k = start; k < start + n; ++k) sum += double(v[k]) * double(v[k]);
    return std::sqrt(sum / double(n));
}

}  // namespace

TEST(Finish, SoftClipRaisesQuietAndFlattensPeaks) {
    struct Case {
        float drive, c;
    };
    for (const Case& k : {Case{5.0f, 0.29906976f}, Case{1.8f, 0.6434957f}}) {
        std::vector<float> v = {0.0f, 1e-4f, -1e-4f, 100.0f, -100.0f};
        soft_clip(v, k.drive);
        EXPECT_EQ(v[0], 0.0f);
        EXPECT_NEAR(v[1] / 1e-4f, std::pow(k.drive, 0.25f), 1e-4f);
        EXPECT_EQ(v[2], -v[1]);
        EXPECT_FLOAT_EQ(v[3], k.c);
        EXPECT_FLOAT_EQ(v[4], -k.c);
    }
}

TEST(Finish, LevelMeasuresOnlyBlocksAboveTheGate) {
    // One loud block, the rest below -50 dB: the loud block alone sets the gain.
    std::vector<float> v(10 * 8820, 0.001f);
    for (size_t k = 0; k < 8820; ++k) v[k] = (k % 2) ? -0.5f : 0.5f;
    level_to_target(v, -20.0f);
    EXPECT_NEAR(block_rms(v, 0, 8820), 0.1, 1e-6);
    EXPECT_NEAR(v[8820], 0.001f * 0.2f, 1e-9f);
}

TEST(Finish, LevelCountsAShortLastBlockByItsOwnLength) {
    // 8820 samples at 0.3 and a last block of 10 samples at 0.1: two blocks
    // of mean square 0.09 and 0.01, whatever their lengths.
    std::vector<float> v(8830, 0.3f);
    for (size_t k = 8820; k < v.size(); ++k) v[k] = 0.1f;
    level_to_target(v, -10.0f);
    const double r = std::sqrt((0.09 + 0.01) / 2.0);
    EXPECT_NEAR(v[0], 0.3 * std::pow(10.0, -0.5) / r, 1e-6);
}

TEST(Finish, LevelKeepsSilentAndGatedStems) {
    for (float x : {0.0f, 0.003f}) {  // 0.003^2 = 9e-6, at the gate
        std::vector<float> v(3 * 8820 + 5, x);
        const std::vector<float> before = v;
        level_to_target(v, -20.0f);
        EXPECT_EQ(v, before) << x;
    }
}

TEST(Finish, CloseKicksKeepTheDeeperRampNotTheProduct) {
    const uint64_t release = 1000;
    const float depth = 0.5f;
    const std::vector<uint64_t> kicks = {100, 400};
    const std::vector<float> curve = duck_curve(kicks, 3000, release, depth);
    auto ramp = [&](uint64_t kick, uint64_t f) {
        if (f < kick || f >= kick + release) return 1.0f;
        return 1.0f - (1.0f - float(f - kick) / float(release)) * depth;
    };
    for (uint64_t f = 0; f < curve.size(); ++f) ASSERT_EQ(curve[f], std::min(ramp(100, f), ramp(400, f))) << f;
    EXPECT_EQ(curve[100], 0.5f);
    EXPECT_EQ(curve[400], 0.5f);  // not 0.5 x 0.65
    EXPECT_EQ(curve[99], 1.0f);
    EXPECT_EQ(curve[1400], 1.0f);

    std::vector<float> stem(2 * 3000, 2.0f);
    apply_duck(stem, curve);
    EXPECT_EQ(stem[2 * 400], 1.0f);
    EXPECT_EQ(stem[2 * 400 + 1], 1.0f);
}

TEST(Finish, DuckNearTheEndDoesNotWrap) {
    const std::vector<uint64_t> kicks = {2990, 5000};
    const std::vector<float> curve = duck_curve(kicks, 3000, 1000, 0.3f);
    ASSERT_EQ(curve.size(), 3000u);
    EXPECT_EQ(curve[0], 1.0f);
    EXPECT_FLOAT_EQ(curve[2990], 0.7f);
    EXPECT_LT(curve[2999], 1.0f);
}

TEST(Finish, WidthKeepsMidAndScalesSide) {
    const float w = 1.15f;  // soul: width 0.55 + 0.6
    std::vector<float> v = {0.5f, 0.1f, -0.25f, 0.75f, 0.3f, 0.3f, 0.0f, -0.6f};
    const std::vector<float> before = v;
    set_width(v, w);
    for (size_t f = 0; f < v.size() / 2; ++f) {
        const float l0 = before[2 * f], r0 = before[2 * f + 1];
        EXPECT_NEAR(v[2 * f] + v[2 * f + 1], l0 + r0, 1e-6f) << f;
        EXPECT_NEAR(v[2 * f] - v[2 * f + 1], (l0 - r0) * w, 1e-6f) << f;
    }
}

TEST(Finish, EdgeFades) {
    const uint64_t frames = 1000, d = 192;
    std::vector<float> v(2 * frames, 1.0f);
    fade_edges(v, d);
    for (size_t k : {size_t{0}, size_t{1}, 2 * frames - 2, 2 * frames - 1}) EXPECT_EQ(v[k], 0.0f) << k;
    EXPECT_EQ(v[2], 1.0f / 192.0f);
    EXPECT_EQ(v[2 * frames - 3], 1.0f / 192.0f);
    EXPECT_EQ(v[2 * d], 1.0f);
    EXPECT_EQ(v[2 * (frames - 1 - d)], 1.0f);
    EXPECT_EQ(v[2 * (frames - d)], 191.0f / 192.0f);

    std::vector<float> none(10, 1.0f);
    fade_edges(none, 0);
    EXPECT_EQ(none, std::vector<float>(10, 1.0f));
}

namespace {

// A loop as the finishing takes it: the stems, the send bus and the kicks,
// the style and the loop's measures.
struct Loop {
    Stems stems;
    std::vector<float> send;
    std::vector<uint64_t> kick_frames;
    const StyleRow* style;
    uint64_t frames;
    float sample_rate;
    uint64_t delay;  // the edge fades
};

Loop zeroed(const StyleRow& style, uint64_t frames, float sample_rate, uint64_t delay) {
    Loop loop{.stems = {},
              .send = std::vector<float>(2 * frames),
              .kick_frames = {},
              .style = &style,
              .frames = frames,
              .sample_rate = sample_rate,
              .delay = delay};
    for (auto& stem : loop.stems) stem.assign(2 * frames, 0.0f);
    return loop;
}

void finish(Loop& loop, const PieceRunner& run = {}) {
    korva::finish(loop.stems, loop.send, loop.kick_frames, *loop.style,
                  {.frames = loop.frames, .sample_rate = loop.sample_rate, .edge_fade = loop.delay}, run);
}

// A loop of a style's beat at a low rate, its stems and send filled with
// noise (Voice left silent) and a kick every beat.
Loop noisy_setup(uint64_t style) {
    const Score score = compose(empty_bank(), style, 1, 120.0f, 8000.0f, std::nullopt);
    Loop s = zeroed(*score.style, score.frames, score.sample_rate, score.delay);
    Random r{77};
    for (size_t st : {DRUMS, BASS, MUSIC})
        for (float& x : s.stems[st]) x = (r.next_unit() - 0.5f) * 0.4f;
    for (float& x : s.send) x = (r.next_unit() - 0.5f) * 0.1f;
    for (uint64_t k = 0; k < s.frames; k += 4000) s.kick_frames.push_back(k);
    return s;
}

}  // namespace

TEST(Finish, WholeFinishingEndsWithTheFades) {
    Loop faded = noisy_setup(5);
    Loop plain = noisy_setup(5);
    const uint64_t d = faded.delay;
    ASSERT_EQ(d, 32u);
    plain.delay = 0;
    finish(faded);
    finish(plain);

    const uint64_t last = faded.frames - 1;
    for (size_t s : {DRUMS, BASS, MUSIC}) {
        const std::vector<float>& f = faded.stems[s];
        const std::vector<float>& p = plain.stems[s];
        for (uint64_t c = 0; c < 2; ++c) {
            EXPECT_EQ(f[c], 0.0f);
            EXPECT_EQ(f[2 * last + c], 0.0f);
            EXPECT_EQ(f[2 + c], p[2 + c] * (1.0f / float(d)));
            EXPECT_EQ(f[2 * d + c], p[2 * d + c]);
            EXPECT_NE(p[2 + c], 0.0f);
        }
    }
    for (float x : faded.stems[VOICE]) ASSERT_EQ(x, 0.0f);

    // Same input, same samples.
    Loop again = noisy_setup(5);
    finish(again);
    for (size_t s = 0; s < STEM_COUNT; ++s) EXPECT_EQ(again.stems[s], faded.stems[s]) << s;
}

namespace {
bool subnormal(float x) { return x != 0.0f && std::fabs(x) < FLT_MIN; }
}  // namespace

// A Voice stem of the quietest noise: gated out, it keeps its level, and its
// filter, the ducking and above all the edge fades take it below FLT_MIN.
TEST(Finish, NoSubnormalSampleLeavesTheFinishing) {
    Loop s = noisy_setup(5);
    Random r{5};
    for (float& x : s.stems[VOICE]) x = (r.next_unit() - 0.5f) * 1e-36f;
    finish(s);
    size_t quiet = 0;
    for (size_t st = 0; st < STEM_COUNT; ++st)
        for (const float x : s.stems[st]) {
            ASSERT_FALSE(subnormal(x)) << STEM_NAMES[st];
            quiet += st == VOICE && x != 0.0f;
        }
    EXPECT_GT(quiet, s.frames);  // the noise is still there
}

// A scale below 1 takes the smallest normal values below FLT_MIN.
TEST(Finish, NoSubnormalSampleLeavesTheScaling) {
    Stems stems;
    for (auto& stem : stems)
        for (size_t i = 0; i < 1001; ++i) stem.push_back((i % 2 ? -FLT_MIN : FLT_MIN) * float(1 + i % 5));
    stems[DRUMS][500] = 2.0f;  // scale 0.35
    scale_to_mix_peak(stems);
    size_t kept = 0;
    for (const auto& stem : stems)
        for (const float x : stem) {
            ASSERT_FALSE(subnormal(x));
            kept += x != 0.0f;
        }
    EXPECT_GT(kept, 4u * 1001u / 2u);  // 3 to 5 x FLT_MIN stay normal
}

TEST(Finish, DrumsAndBassLevelledToTheStyleTargets) {
    // Neither is ducked or widened, so away from the fades their gated RMS
    // is the target.
    Loop s = noisy_setup(0);
    finish(s);
    const auto& target = s.style->finish.target_db;
    for (size_t st : {DRUMS, BASS}) {
        const std::vector<float>& v = s.stems[st];
        const double rms = block_rms(v, 8820, v.size() - 2 * 8820);
        EXPECT_NEAR(20.0 * std::log10(rms), target[st], 0.05) << st;
    }
}

TEST(Finish, EachStyleFiltersDrivesAndLevelsItsStems) {
    // The chain written out step by step with every style's settings spelled
    // out here, so a swapped or mistyped entry of the style table shows. No
    // kicks and no edge fades, so only the width follows the levels.
    struct Chain {
        float drums_lp, drums_drive, bass_drive, music_hp, music_lp, music_drive, voice_drive;
        std::array<float, 4> target;
        float decay, damping, w;
    };
    const Chain chains[STYLE_COUNT] = {
        {12000, 2.0f, 1.6f, 130, 7000, 0, 1.8f, {-16.5f, -19.5f, -23.0f, -19.5f}, 1.5f, 0.4f, 0.55f + 0.6f},
        {18000, 1.5f, 1.6f, 130, 16000, 0, 0, {-17.0f, -20.0f, -20.0f, -24.0f}, 1.5f, 0.4f, 0.6f + 0.6f},
        {18000, 1.5f, 1.6f, 130, 16000, 0, 0, {-17.0f, -19.0f, -20.0f, -24.0f}, 1.5f, 0.4f, 0.6f + 0.6f},
        {18000, 1.5f, 1.6f, 130, 16000, 0, 0, {-21.0f, -16.5f, -23.0f, -23.0f}, 3.2f, 0.35f, 0.8f + 0.6f},
        {18000, 2.4f, 1.6f, 130, 16000, 0, 0, {-16.0f, -19.0f, -20.0f, -22.0f}, 2.6f, 0.45f, 0.9f + 0.6f},
        {18000, 4.0f, 3.0f, 40, 16000, 5.0f, 1.8f, {-16.5f, -17.5f, -20.0f, -21.0f}, 0.8f, 0.6f, 0.9f + 0.6f},
        {18000, 1.5f, 1.6f, 130, 16000, 0, 0, {-18.5f, -19.5f, -20.5f, -20.5f}, 2.6f, 0.45f, 1.0f + 0.6f},
    };
    const float sr = 48000.0f;
    const uint64_t frames = 30000;
    auto noisy = [&](size_t style) {
        Loop ctx = zeroed(STYLES[style], frames, sr, 0);
        Random r{91};
        for (auto& stem : ctx.stems)
            for (float& x : stem) x = (r.next_unit() - 0.5f) * 0.4f;
        for (float& x : ctx.send) x = (r.next_unit() - 0.5f) * 0.2f;
        return ctx;
    };
    for (size_t style = 0; style < STYLE_COUNT; ++style) {
        SCOPED_TRACE(STYLES[style].text_id);
        const Chain& c = chains[style];
        Loop got = noisy(style);
        finish(got);

        Loop want = noisy(style);
        reverb(want.send, want.stems[MUSIC], sr, c.decay, c.damping);
        auto chain = [&](size_t s, float hp, float lp, float drive) {
            std::vector<float>& v = want.stems[s];
            stem_filter(v.data(), v.size(), sr, hp, lp);
            if (drive > 0.0f) soft_clip(v, drive);
        };
        chain(DRUMS, 28.0f, c.drums_lp, c.drums_drive);
        chain(BASS, 26.0f, 5000.0f, c.bass_drive);
        chain(MUSIC, c.music_hp, c.music_lp, c.music_drive);
        chain(VOICE, 170.0f, 14000.0f, c.voice_drive);
        for (size_t s = 0; s < STEM_COUNT; ++s) level_to_target(want.stems[s], c.target[s]);
        set_width(want.stems[MUSIC], c.w);
        set_width(want.stems[VOICE], c.w);

        for (size_t s = 0; s < STEM_COUNT; ++s) EXPECT_TRUE(got.stems[s] == want.stems[s]) << s;

        // Cut into more stretches than the stems have level blocks: the
        // stretches past the last block are empty.
        Loop wide = noisy(style);
        finish(wide, PieceRunner{.width = 4});
        for (size_t s = 0; s < STEM_COUNT; ++s) EXPECT_TRUE(wide.stems[s] == got.stems[s]) << s << ", cut";
    }
}

// The render's pieces touch disjoint data: run backwards, or all at once on
// threads of their own, they give the same bits as one after the other. A
// runner as wide as 2 or 4 threads cuts the placements into 6 or 12
// stretches of time and finishes each stem on its own; one thread goes
// through the loop once, adding and finishing a stretch at a time. The scaling to the mix peak is shared out the same
// way.
TEST(Finish, PiecesInAnyOrderOrAtOnceGiveTheSameBits) {
    const korva::RunPieces backwards = [](size_t count, const std::function<void(size_t)>& piece) {
        for (size_t i = count; i-- > 0;) piece(i);
    };
    const korva::RunPieces all_at_once = [](size_t count, const std::function<void(size_t)>& piece) {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < count; ++i) threads.emplace_back([&piece, i] { piece(i); });
        for (std::thread& t : threads) t.join();
    };
    const korva::PieceRunner runners[] = {{.width = 1, .run = backwards},
                                          {.width = 2, .run = korva::run_in_order},
                                          {.width = 2, .run = all_at_once},
                                          {.width = 4, .run = backwards},
                                          {.width = 4, .run = all_at_once}};
    for (uint64_t style : {0u, 3u, 5u}) {
        auto in_order = korva::make(korva::builtin_bank(), style, 7, std::nullopt, 8000.0f);
        korva::Stems scaled = in_order.stems;
        korva::scale_to_mix_peak(scaled);
        for (const korva::PieceRunner& run : runners) {
            auto other = korva::make(korva::builtin_bank(), style, 7, std::nullopt, 8000.0f, korva::Finish::yes,
                                     korva::Notes::no, run);
            EXPECT_TRUE(other.stems == in_order.stems) << "style " << style;
            korva::scale_to_mix_peak(other.stems, run);
            EXPECT_TRUE(other.stems == scaled) << "style " << style << ", scaled";
        }
    }
}

// A loop whose stems are zeroed as they are filled (a render stream) holds
// only their room until the finishing; one thread fills it a stretch at a
// time, more have it filled whole first. Both give the loop make gives, and
// the bound sounds' pointers into the stems stay good (no buffer moves as it
// fills).
TEST(Finish, StemsZeroedAsFilledGiveTheSameLoopOnAnyRunner) {
    const korva::Bank& bank = korva::builtin_bank();
    const auto want = korva::make(bank, 3, 7, std::nullopt, 8000.0f);
    const korva::Score score = korva::compose(bank, 3, 7, std::nullopt, 8000.0f, std::nullopt);
    for (size_t width : {1u, 4u}) {
        korva::RenderStream stream(score, bank);
        korva::Rendered& out = stream.out();
        ASSERT_TRUE(out.stems[MUSIC].empty());
        const float* music = out.stems[MUSIC].data();
        korva::finish(out.stems, out.send, score.kick_frames, *score.style,
                      {.frames = score.frames, .sample_rate = score.sample_rate, .edge_fade = score.delay},
                      PieceRunner{.width = width}, [&](uint64_t end) { stream.render_until(end); });
        EXPECT_EQ(out.stems[MUSIC].data(), music) << width;
        EXPECT_TRUE(out.stems == want.stems) << width;
    }
}

// A loop made in the buffers of one done with (stale samples in them) is
// the loop made afresh, on one thread and on four; it takes over buffers that
// hold it (a slower loop's) and makes its own where they are too short.
TEST(Finish, ALoopMadeInASpareLoopsBuffersIsTheSame) {
    const korva::Bank& bank = korva::builtin_bank();
    const auto want = korva::make(bank, 3, 7, std::nullopt, 8000.0f);
    for (size_t width : {1u, 4u})
        for (const float spare_tempo : {60.0f, 180.0f}) {
            auto spare = korva::make(bank, 0, 1, spare_tempo, 8000.0f);
            const bool holds = spare.stems[MUSIC].capacity() >= want.stems[MUSIC].size();
            ASSERT_EQ(holds, spare_tempo < 100.0f);  // both cases are met
            const float* music = spare.stems[MUSIC].data();
            const auto got = korva::make(bank, 3, 7, std::nullopt, 8000.0f, std::nullopt, korva::Finish::yes,
                                         korva::Notes::no, PieceRunner{.width = width}, &spare.stems);
            EXPECT_TRUE(got.stems == want.stems) << width << " " << spare_tempo;
            EXPECT_EQ(got.stems[MUSIC].data() == music, holds) << width << " " << spare_tempo;
        }
}

// Each block's mean square sums its samples in order, whether the block goes
// sixteen or four side by side or alone: ranges that start and end anywhere,
// and a short last block.
TEST(Finish, BlockMeansSumEachBlockInOrder) {
    constexpr size_t BLOCK = 8820;
    std::vector<float> v(37 * BLOCK + 123);
    uint32_t r = 99;
    for (float& x : v) {
        r = r * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<int32_t>(r)) * 0x1p-31f * ((r >> 7) % 3 == 0 ? 1e-3f : 0.9f);
    }
    const size_t blocks = 38;
    std::vector<double> want(blocks);
    for (size_t b = 0; b < blocks; ++b) {
        const size_t from = b * BLOCK, n = std::min(BLOCK, v.size() - from);
        double sum = 0.0;
        for (size_t k = from; k < from + n; ++k) sum += static_cast<double>(v[k]) * static_cast<double>(v[k]);
        want[b] = sum / static_cast<double>(n);
    }
    for (const auto& [first, end] :
         std::vector<std::pair<size_t, size_t>>{{0, 38}, {0, 16}, {3, 38}, {5, 26}, {21, 37}}) {
        std::vector<double> got(blocks, -1.0);
        korva::testing::block_means(v, first, end, got.data());
        for (size_t b = first; b < end; ++b) EXPECT_EQ(got[b], want[b]) << first << "-" << end << " block " << b;
    }
}
