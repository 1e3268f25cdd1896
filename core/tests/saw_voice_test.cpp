#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "compose/synth_notes.hpp"
#include "korva/cr_math.hpp"
#include "korva/numeric.hpp"
#include "korva/pieces.hpp"
#include "render/saw_voice.hpp"
#include "rendered.hpp"

using namespace korva;

namespace {

// A function-local static is built once and lives until the program ends, so each context returned
// below may refer to it. It holds no samples because the saw voice is synthesised.
const Bank& no_sounds() {
    static const Bank bank(std::vector<float>{}, {});
    return bank;
}

Composer context(uint64_t frames, float sr, uint32_t state = 12345) {
    return Composer(no_sounds(), frames, sr, 0.5f, 0.5f, state);
}

// A loop's stems and bus, zeroed.
Rendered zeroed(uint64_t frames) {
    Rendered out;
    for (auto& stem : out.stems) stem.assign(2 * frames, 0.0f);
    out.send.assign(2 * frames, 0.0f);
    return out;
}

// Replays the generator on its own, giving the state a context must hold after exactly that many
// draws.
uint32_t advanced(uint32_t state, int steps) {
    Random r{state};
    for (int i = 0; i < steps; ++i) r.next_u32();
    return r.state;
}

// Negative zero counts as zero here, a NaN does not, and an empty vector passes.
bool all_zero(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

}  // namespace

TEST(SawVoice, AlwaysDrawsFiveEvenForEmptyNotes) {
    struct Case {
        const char* what;
        uint64_t start;
        float seconds;
        bool sounds;
    };
    const Case cases[] = {
        {"a note", 10, 0.05f, true},
        {"zero length", 10, 0.0f, false},
        {"negative length", 10, -1.0f, false},
        {"shorter than one frame", 10, 0.5f / 48000.0f, false},
        {"NaN length", 10, std::nanf(""), false},
        {"starts at the loop end", 4800, 0.05f, false},
        {"starts beyond the loop end", 100000, 0.05f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Composer ctx = context(4800, 48000.0f);
        saw_voice(ctx, MUSIC, 60.0f, c.start,
                  {.seconds = c.seconds, .level = 0.5f, .cutoff = 2000.0f, .sweep = 1.0f, .width = 0.5f, .send = 0.3f});
        const Rendered out = rendered(ctx);
        EXPECT_EQ(ctx.random.state, advanced(12345, 5));
        EXPECT_EQ(!all_zero(out.stems[MUSIC]), c.sounds);
        EXPECT_EQ(!all_zero(out.send), c.sounds);
    }
}

TEST(SawVoice, StartPhasesComeFromTheStream) {
    Composer a = context(4800, 48000.0f, 1);
    Composer b = context(4800, 48000.0f, 1);
    Composer c = context(4800, 48000.0f, 2);
    for (Composer* ctx : {&a, &b, &c})
        saw_voice(*ctx, BASS, 45.0f, 0,
                  {.seconds = 0.08f, .level = 0.9f, .cutoff = 900.0f, .sweep = 2.0f, .width = 0.3f, .send = 0.0f});
    EXPECT_EQ(rendered(a).stems[BASS], rendered(b).stems[BASS]);
    EXPECT_NE(rendered(a).stems[BASS], rendered(c).stems[BASS]);
}

TEST(SawVoice, WidthZeroGivesIdenticalChannels) {
    for (float width : {0.0f, 0.9f}) {
        Composer ctx = context(9600, 48000.0f);
        saw_voice(ctx, MUSIC, 57.0f, 0,
                  {.seconds = 0.15f, .level = 0.5f, .cutoff = 3000.0f, .sweep = 2.0f, .width = width, .send = 0.2f});
        const Rendered out = rendered(ctx);
        const auto& s = out.stems[MUSIC];
        bool same = true;
        for (uint64_t f = 0; f < ctx.frames; ++f) same = same && s[2 * f] == s[2 * f + 1];
        EXPECT_EQ(same, width == 0.0f) << "width " << width;
    }
}

TEST(SawVoice, FirstSampleIsZeroAndOnlyItsStemAndSendAreWritten) {
    Composer ctx = context(4800, 48000.0f);
    saw_voice(ctx, VOICE, 64.0f, 1000,
              {.seconds = 0.02f, .level = 1.0f, .cutoff = 5000.0f, .sweep = 1.0f, .width = 0.6f, .send = 0.5f});
    const Rendered out = rendered(ctx);
    const auto& s = out.stems[VOICE];
    EXPECT_EQ(s[2000], 0.0f);
    EXPECT_EQ(s[2001], 0.0f);
    EXPECT_NE(s[2002], 0.0f);
    EXPECT_NE(s[2003], 0.0f);
    // Nothing before the start, nothing after the 960 frames of the note.
    EXPECT_TRUE(std::all_of(s.begin(), s.begin() + 2000, [](float x) { return x == 0.0f; }));
    EXPECT_TRUE(std::all_of(s.begin() + 2 * (1000 + 960), s.end(), [](float x) { return x == 0.0f; }));
    // The send carries the stem's samples times the send level.
    for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(out.send[i], s[i] * 0.5f) << i;
    for (size_t stem : {DRUMS, BASS, MUSIC}) EXPECT_TRUE(all_zero(out.stems[stem]));
}

TEST(SawVoice, SendZeroLeavesTheBusAndNotesAdd) {
    Composer ctx = context(4800, 48000.0f);
    Rendered out = zeroed(4800);
    std::fill(out.send.begin(), out.send.end(), 0.25f);
    saw_voice(ctx, MUSIC, 60.0f, 0,
              {.seconds = 0.05f, .level = 0.5f, .cutoff = 2000.0f, .sweep = 1.0f, .width = 0.5f, .send = 0.0f});
    render_into(out, ctx.queue, no_sounds(), ctx.frames);
    EXPECT_TRUE(std::all_of(out.send.begin(), out.send.end(), [](float x) { return x == 0.25f; }));

    // A second note on top of the first adds to it.
    Composer once = context(4800, 48000.0f, 99);
    saw_voice(once, MUSIC, 60.0f, 0,
              {.seconds = 0.05f, .level = 0.5f, .cutoff = 2000.0f, .sweep = 1.0f, .width = 0.5f, .send = 0.0f});
    const Rendered once_out = rendered(once);
    Composer twice = context(4800, 48000.0f, once.random.state);
    Rendered twice_out = zeroed(4800);
    twice_out.stems[MUSIC] = once_out.stems[MUSIC];
    saw_voice(twice, MUSIC, 60.0f, 0,
              {.seconds = 0.05f, .level = 0.5f, .cutoff = 2000.0f, .sweep = 1.0f, .width = 0.5f, .send = 0.0f});
    render_into(twice_out, twice.queue, no_sounds(), twice.frames);
    Composer second = context(4800, 48000.0f, once.random.state);
    saw_voice(second, MUSIC, 60.0f, 0,
              {.seconds = 0.05f, .level = 0.5f, .cutoff = 2000.0f, .sweep = 1.0f, .width = 0.5f, .send = 0.0f});
    const Rendered second_out = rendered(second);
    for (size_t i = 0; i < 2 * 2400; ++i)
        ASSERT_EQ(twice_out.stems[MUSIC][i], once_out.stems[MUSIC][i] + second_out.stems[MUSIC][i]);
}

TEST(SawVoice, CutoffIsCappedAtAFifthOfTheRate) {
    // Above 0.2 x sr the cutoff no longer matters, and neither does the sweep.
    const float sr = 32000.0f;
    Composer capped = context(3200, sr);
    saw_voice(capped, MUSIC, 70.0f, 0,
              {.seconds = 0.05f, .level = 0.5f, .cutoff = 0.2f * sr, .sweep = 0.0f, .width = 0.4f, .send = 0.0f});
    const Rendered capped_out = rendered(capped);
    Composer higher = context(3200, sr);
    saw_voice(higher, MUSIC, 70.0f, 0,
              {.seconds = 0.05f, .level = 0.5f, .cutoff = 20000.0f, .sweep = 3.0f, .width = 0.4f, .send = 0.0f});
    const Rendered higher_out = rendered(higher);
    EXPECT_EQ(capped_out.stems[MUSIC], higher_out.stems[MUSIC]);
    // Below the cap the sweep brightens the start.
    Composer plain = context(3200, sr);
    saw_voice(plain, MUSIC, 70.0f, 0,
              {.seconds = 0.05f, .level = 0.5f, .cutoff = 1000.0f, .sweep = 0.0f, .width = 0.4f, .send = 0.0f});
    const Rendered plain_out = rendered(plain);
    Composer swept = context(3200, sr);
    saw_voice(swept, MUSIC, 70.0f, 0,
              {.seconds = 0.05f, .level = 0.5f, .cutoff = 1000.0f, .sweep = 2.0f, .width = 0.4f, .send = 0.0f});
    const Rendered swept_out = rendered(swept);
    EXPECT_NE(plain_out.stems[MUSIC], swept_out.stems[MUSIC]);
}

TEST(SawVoice, CutAtTheLoopEnd) {
    Composer ctx = context(1000, 48000.0f);
    saw_voice(ctx, MUSIC, 60.0f, 900,
              {.seconds = 1.0f, .level = 0.5f, .cutoff = 2000.0f, .sweep = 1.0f, .width = 0.5f, .send = 0.1f});
    const Rendered out = rendered(ctx);
    EXPECT_EQ(out.stems[MUSIC].size(), 2000u);
    EXPECT_NE(out.stems[MUSIC][2 * 999], 0.0f);
}

TEST(SawVoice, SoundsAtItsNote) {
    // Far more energy at the note's frequency than a semitone either side.
    const auto magnitude = [](const std::vector<float>& s, uint64_t from, uint64_t to, double hz, double sr) {
        double re = 0.0, im = 0.0;
        for (uint64_t f = from; f < to; ++f) {
            const double w = 2.0 * 3.141592653589793 * hz * static_cast<double>(f) / sr;
            re += s[2 * f] * std::cos(w);
            im += s[2 * f] * std::sin(w);
        }
        return std::hypot(re, im);
    };
    const float sr = 48000.0f;
    for (float note : {45.0f, 57.0f, 69.0f, 76.5f}) {
        Composer ctx = context(48000, sr);
        saw_voice(ctx, MUSIC, note, 0,
                  {.seconds = 1.0f, .level = 1.0f, .cutoff = 4000.0f, .sweep = 0.0f, .width = 0.0f, .send = 0.0f});
        const Rendered out = rendered(ctx);
        const double hz = 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
        const double at = magnitude(out.stems[MUSIC], 4800, 43200, hz, sr);
        for (double semis : {-1.0, 1.0})
            EXPECT_GT(at, 5.0 * magnitude(out.stems[MUSIC], 4800, 43200, hz * std::pow(2.0, semis / 12.0), sr))
                << "note " << note << ", " << semis << " semitone";
    }
}

namespace {

// A queued note's frames written out sample by sample, in the plainest form,
// to hold the tuned loops to the same float operations in the same order:
// left and right pairs, from the note's first frame to its count.
std::vector<float> plain_frames(const BoundSawNote& note) {
    const float w = note.width, sr = note.sample_rate;
    const float left[5] = {1.0f + w, 1.0f + w / 2.0f, 1.0f, 1.0f - w / 2.0f, 1.0f - w};
    const float right[5] = {1.0f - w, 1.0f - w / 2.0f, 1.0f, 1.0f + w / 2.0f, 1.0f + w};
    std::array<float, 5> phase = note.phase;
    const std::array<float, 5>& inc = note.inc;
    float low_l = 0, band_l = 0, low_r = 0, band_r = 0;
    std::vector<float> y(2 * note.count);
    for (uint64_t i = 0; i < note.count; ++i) {
        float s[5];
        for (int k = 0; k < 5; ++k) {
            phase[k] += inc[k];
            if (phase[k] >= 1.0f) phase[k] -= 1.0f;
            s[k] = 2.0f * phase[k] - 1.0f;
            if (phase[k] < inc[k]) {
                const float x = phase[k] / inc[k];
                s[k] -= 2.0f * x - x * x - 1.0f;
            } else if (phase[k] > 1.0f - inc[k]) {
                const float x = (phase[k] - 1.0f) / inc[k];
                s[k] -= x * x + 2.0f * x + 1.0f;
            }
        }
        const float t = static_cast<float>(i) / sr;
        const float fc = std::min((korva::math::exp(t / -0.18f) * note.sweep + 1.0f) * note.cutoff, 0.2f * sr);
        const float g = 2.0f * korva::math::sin(3.14159265358979f * fc / sr);
        const float amp = std::min(static_cast<float>(note.n - i) / (0.03f * sr), 1.0f) * std::min(t / 0.004f, 1.0f) *
                          note.level * 0.2f;
        low_l += g * band_l;
        y[2 * i] = amp * low_l;
        low_r += g * band_r;
        y[2 * i + 1] = amp * low_r;
        float mix_l = 0.0f, mix_r = 0.0f;
        for (int k = 0; k < 5; ++k) {
            mix_l += s[k] * left[k];
            mix_r += s[k] * right[k];
        }
        band_l += g * (mix_l - low_l - 0.9f * band_l);
        band_r += g * (mix_r - low_r - 0.9f * band_r);
    }
    return y;
}

// The voice itself the same way: the start phases drawn, the tuning, the cut
// at the loop end, and the frames added to the stem and the send.
void plain_saw(Composer& ctx, Rendered& out, uint64_t stem, float note, uint64_t start, float seconds, float level,
               float cutoff, float sweep, float w, float send) {
    const float ratio[5] = {0.9936663f, 0.997116f, 1.0f, 1.0034717f, 1.0069555f};
    BoundSawNote n{QueuedSawNote{.start = start,
                                 .count = 0,
                                 .n = 0,
                                 .phase = {},
                                 .inc = {},
                                 .level = level,
                                 .cutoff = cutoff,
                                 .sweep = sweep,
                                 .width = w,
                                 .send = send,
                                 .sample_rate = ctx.sample_rate,
                                 .stem = static_cast<uint8_t>(stem)},
                   nullptr, nullptr};
    for (float& p : n.phase) p = ctx.random.next_unit();
    const float sr = ctx.sample_rate;
    n.n = sat_u64(seconds * sr);
    n.count = start >= ctx.frames ? 0 : std::min(n.n, ctx.frames - start);
    const float f0 = 440.0f * korva::math::exp2((note - 69.0f) / 12.0f);
    for (int k = 0; k < 5; ++k) n.inc[k] = f0 * ratio[k] / sr;
    const std::vector<float> y = plain_frames(n);
    for (uint64_t m = 0; m < y.size(); ++m) {
        out.stems[stem][2 * start + m] += y[m];
        out.send[2 * start + m] += y[m] * send;
    }
}

}  // namespace

TEST(SawVoice, MatchesTheVoiceWrittenOutSampleBySample) {
    struct Case {
        const char* what;
        float sr;
        float note, seconds, level, cutoff, sweep, width, send;
        uint64_t start;
    };
    // Longer than one coefficient block, swept, full width, fractional, cut at the loop end.
    const Case cases[] = {
        {"stadium bass layer", 48000.0f, 46.0f, 0.3f, 0.9f, 420.0f, 2.0f, 0.0f, 0.0f, 100},
        {"wide bright stab", 44100.0f, 71.5f, 0.2f, 0.34f, 1500.0f, 2.4f, 1.0f, 0.18f, 0},
        {"capped pad at a low rate", 8000.0f, 88.0f, 2.0f, 0.5f, 1500.0f, 3.0f, 0.8f, 0.4f, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Composer ctx = context(16000, c.sr, 4242);
        Composer want = context(16000, c.sr, 4242);
        Rendered got = zeroed(16000), want_out = zeroed(16000);
        std::fill(got.send.begin(), got.send.end(), 0.125f);
        std::fill(want_out.send.begin(), want_out.send.end(), 0.125f);
        saw_voice(ctx, BASS, c.note, c.start,
                  {.seconds = c.seconds,
                   .level = c.level,
                   .cutoff = c.cutoff,
                   .sweep = c.sweep,
                   .width = c.width,
                   .send = c.send});
        render_into(got, ctx.queue, no_sounds(), ctx.frames);
        plain_saw(want, want_out, BASS, c.note, c.start, c.seconds, c.level, c.cutoff, c.sweep, c.width, c.send);
        EXPECT_EQ(ctx.random.state, want.random.state);
        EXPECT_FALSE(all_zero(got.stems[BASS]));
        EXPECT_TRUE(got.stems[BASS] == want_out.stems[BASS]);
        EXPECT_TRUE(got.send == want_out.send);
    }
}

namespace {

using Steps = void (*)(const BoundSawNote* const*, SawCursor* const*, const uint64_t*, size_t, float* const*);

// Stricter than comparing floats: zeros of different sign differ, while NaNs with the same bits
// match. The empty case returns early because data() may then be null, which memcmp must not be
// given.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Works the notes out through `steps` side by side, up to four at a time in
// their order, as the queue does: in calls of uneven lengths, note j joining
// at call join[j] and leaving the group when it is through, so that notes
// end at different frames of a call and lanes change hands. Returns each
// note's frames.
std::vector<std::vector<float>> side_by_side(Steps steps, const std::vector<BoundSawNote>& notes,
                                             const std::vector<size_t>& join) {
    const uint64_t lengths[] = {512, 37, 1, 200, 512, 99, 3, 511, 256};
    std::vector<SawCursor> cursors(notes.size());
    for (size_t j = 0; j < notes.size(); ++j) cursors[j].phase = notes[j].phase;
    std::vector<std::vector<float>> out(notes.size());
    std::vector<std::vector<float>> rows(4, std::vector<float>(2 * SAW_STEPS_MAX));
    for (size_t call = 0;; ++call) {
        const uint64_t length = lengths[call % std::size(lengths)];
        std::vector<size_t> sounding;
        bool left = false;
        for (size_t j = 0; j < notes.size(); ++j) {
            if (cursors[j].done == notes[j].count) continue;
            left = true;
            if (join[j] <= call) sounding.push_back(j);
        }
        if (!left) break;
        for (size_t at = 0; at < sounding.size(); at += 4) {
            const size_t used = std::min<size_t>(4, sounding.size() - at);
            const BoundSawNote* group[4];
            SawCursor* c[4];
            uint64_t k[4];
            float* r[4];
            for (size_t i = 0; i < used; ++i) {
                const size_t j = sounding[at + i];
                group[i] = &notes[j];
                c[i] = &cursors[j];
                k[i] = std::min(length, notes[j].count - cursors[j].done);
                r[i] = rows[i].data();
            }
            steps(group, c, k, used, r);
            for (size_t i = 0; i < used; ++i)
                out[sounding[at + i]].insert(out[sounding[at + i]].end(), r[i], r[i] + 2 * k[i]);
        }
    }
    return out;
}

BoundSawNote note_of(float sr, float key, uint64_t n, uint64_t count, std::array<float, 5> phase, float level,
                     float cutoff, float sweep, float width) {
    const float ratio[5] = {0.9936663f, 0.997116f, 1.0f, 1.0034717f, 1.0069555f};
    const float f0 = 440.0f * korva::math::exp2((key - 69.0f) / 12.0f);
    BoundSawNote note{QueuedSawNote{.start = 0,
                                    .count = count,
                                    .n = n,
                                    .phase = phase,
                                    .inc = {},
                                    .level = level,
                                    .cutoff = cutoff,
                                    .sweep = sweep,
                                    .width = width,
                                    .send = 0.0f,
                                    .sample_rate = sr,
                                    .stem = MUSIC},
                      nullptr, nullptr};
    for (int k = 0; k < 5; ++k) note.inc[k] = f0 * ratio[k] / sr;
    return note;
}

}  // namespace

TEST(SawVoice, NotesSideBySideMatchEachWorkedOutAlone) {
    const std::array<float, 5> ph = {0.1f, 0.95f, 0.5f, 0.0f, 0.7f};
    // Attack and release inside and across calls, shared and own filter
    // coefficients, the cutoff capped, cut at the loop end, several rates,
    // phases below zero, saws so high that both step corrections apply, a
    // long note, and an absurd width.
    const std::vector<BoundSawNote> notes = {
        note_of(48000.0f, 57.0f, 3000, 3000, ph, 0.11f, 600.0f, 0.3f, 1.0f),
        note_of(48000.0f, 61.0f, 3000, 3000, {0.3f, 0.2f, 0.9f, 0.6f, 0.01f}, 0.2f, 600.0f, 0.3f, 1.0f),
        note_of(44100.0f, 71.5f, 2000, 1500, ph, 0.34f, 1500.0f, 2.4f, 0.9f),
        note_of(48000.0f, 40.0f, 700, 700, ph, 0.9f, 20000.0f, 3.0f, 0.0f),
        note_of(48000.0f, 100.0f, 2500, 2500, {0.99f, 0.98f, 0.97f, 0.96f, 0.5f}, 0.5f, 2600.0f, 0.8f, 0.6f),
        note_of(8000.0f, 100.0f, 1800, 1800, ph, 0.5f, 1500.0f, 3.0f, 0.8f),
        note_of(48000.0f, 64.0f, 1600, 1600, {-0.25f, -0.01f, 0.5f, -1.5f, 0.0f}, 0.4f, 900.0f, 2.0f, 0.3f),
        note_of(16000.0f, 130.0f, 900, 900, ph, 0.3f, 3000.0f, 1.0f, 0.5f),
        // Long enough for the cutoff to stop falling in stretches of frames.
        note_of(8000.0f, 52.0f, 17000, 17000, ph, 0.2f, 600.0f, 0.3f, 1.0f),
        // Weights too large for the doubled weights of the eight-lane form.
        note_of(48000.0f, 60.0f, 1200, 1200, ph, 0.5f, 2000.0f, 1.0f, 2e38f),
    };
    std::vector<std::vector<float>> want;
    for (const BoundSawNote& note : notes) want.push_back(plain_frames(note));
    const struct {
        const char* name;
        Steps steps;
    } forms[] = {{"chosen for this processor", saw_steps}, {"four lanes", korva::testing::saw_steps_baseline}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        for (size_t size = 1; size <= notes.size(); ++size)
            for (size_t first = 0; first < notes.size(); ++first) {
                SCOPED_TRACE(::testing::Message() << size << " notes from " << first);
                std::vector<BoundSawNote> some;
                std::vector<size_t> join;
                for (size_t i = 0; i < size; ++i) {
                    some.push_back(notes[(first + i) % notes.size()]);
                    // Some start together, the others a call or two later.
                    join.push_back(i % 3 == 2 ? i / 3 + 1 : 0);
                }
                const std::vector<std::vector<float>> got = side_by_side(form.steps, some, join);
                for (size_t i = 0; i < size; ++i)
                    EXPECT_TRUE(same_bits(got[i], want[(first + i) % notes.size()]))
                        << "note " << (first + i) % notes.size();
            }
    }
}

TEST(SawVoice, QueuedNotesMatchTheNotesAddedOneByOne) {
    // One to eight overlapping notes, starting and ending at different
    // frames of the queue's chunks; the queue adds them in their order.
    struct Note {
        float key;
        uint64_t start;
        float seconds, level, cutoff, sweep, width, send;
    };
    const Note all[] = {
        {57.0f, 0, 0.1f, 0.11f, 600.0f, 0.3f, 1.0f, 0.4f},
        {61.0f, 0, 0.1f, 0.11f, 600.0f, 0.3f, 1.0f, 0.4f},
        {64.0f, 0, 0.07f, 0.11f, 600.0f, 0.3f, 1.0f, 0.4f},
        {45.0f, 700, 0.05f, 0.9f, 420.0f, 2.0f, 0.0f, 0.0f},
        {69.0f, 1030, 0.02f, 0.34f, 1500.0f, 2.4f, 0.9f, 0.18f},
        {81.0f, 1030, 0.03f, 0.42f, 2600.0f, 0.8f, 0.6f, 0.35f},
        {52.0f, 2047, 0.2f, 0.5f, 800.0f, 2.4f, 0.9f, 0.18f},
        {76.0f, 3, 0.09f, 0.2f, 5000.0f, 1.0f, 0.3f, 0.1f},
    };
    for (size_t count = 1; count <= std::size(all); ++count) {
        SCOPED_TRACE(::testing::Message() << count << " notes");
        Composer queued = context(9600, 48000.0f, 777);
        Composer want = context(9600, 48000.0f, 777);
        Rendered want_out = zeroed(9600);
        for (size_t i = 0; i < count; ++i) {
            const Note& n = all[i];
            saw_voice(queued, MUSIC, n.key, n.start,
                      {.seconds = n.seconds,
                       .level = n.level,
                       .cutoff = n.cutoff,
                       .sweep = n.sweep,
                       .width = n.width,
                       .send = n.send});
            plain_saw(want, want_out, MUSIC, n.key, n.start, n.seconds, n.level, n.cutoff, n.sweep, n.width, n.send);
        }
        const Rendered out = rendered(queued);
        EXPECT_EQ(queued.random.state, want.random.state);
        EXPECT_TRUE(same_bits(out.stems[MUSIC], want_out.stems[MUSIC]));
        EXPECT_TRUE(same_bits(out.send, want_out.send));
    }
}
