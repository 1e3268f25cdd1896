// The note record: every sound a loop starts, where its hit is placed and at
// the note the placement played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "compose/bar_parts.hpp"
#include "compose/grid.hpp"
#include "compose/loop_plan.hpp"
#include "compose/placing.hpp"
#include "compose/synth_notes.hpp"
#include "compose/voice_arrangements.hpp"
#include "korva/bank.hpp"
#include "korva/generator.hpp"
#include "rendered.hpp"

using namespace korva;

namespace {

// A loop rendered bar by bar as make does, keeping the facts of each bar and
// the context (kick frames, plan) beside the record.
struct Recorded {
    LoopSetup setup;
    std::vector<Bar> bars;
    NoteRecord notes;
};

Recorded record_loop(uint64_t style, uint32_t beat, float rate) {
    Recorded r{setup_loop(builtin_bank(), style, beat, std::nullopt, rate), {}, {}};
    Composer& ctx = r.setup.ctx;
    ctx.notes = &r.notes;
    Voicing previous = {64.0f, 67.0f, 71.0f};
    for (uint64_t b = 0; b < BARS; ++b) {
        Bar bar = bar_facts(ctx, r.setup.plan, b, previous);
        compose_bar(ctx, r.setup.plan, bar);
        previous = bar.voicing;
        r.bars.push_back(std::move(bar));
    }
    ctx.notes = nullptr;
    return r;
}

std::vector<Note> of(const NoteRecord& notes, Instrument instrument) {
    std::vector<Note> out;
    for (const Note& n : notes)
        if (n.instrument == instrument) out.push_back(n);
    return out;
}

using Sounding = std::tuple<uint64_t, float>;  // start frame, note

std::multiset<Sounding> soundings(const std::vector<Note>& notes, uint64_t from, uint64_t to) {
    std::multiset<Sounding> out;
    for (const Note& n : notes)
        if (n.start >= from && n.start < to) out.insert({n.start, n.note.value_or(-1.0f)});
    return out;
}

TEST(NoteRecord, MakeHandsBackTheRecordSortedAndWithinTheLoop) {
    for (uint64_t style = 0; style < STYLE_COUNT; ++style) {
        const Recorded r = record_loop(style, 7, 8000.0f);
        const RenderedLoop loop = make(builtin_bank(), style, 7, std::nullopt, 8000.0f, Finish::no, Notes::yes);
        ASSERT_FALSE(loop.notes.empty()) << style;
        // make's record is the bar-by-bar one, stably sorted by start.
        NoteRecord sorted = r.notes;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
        ASSERT_EQ(loop.notes.size(), sorted.size()) << style;
        for (size_t i = 0; i < sorted.size(); ++i) {
            const Note& a = loop.notes[i];
            const Note& b = sorted[i];
            EXPECT_TRUE(a.start == b.start && a.length == b.length && a.note == b.note && a.gain == b.gain &&
                        a.pan == b.pan && a.instrument == b.instrument && a.stem == b.stem)
                << style << " note " << i;
        }
        EXPECT_EQ(loop.transpose, r.setup.plan.transpose);
        for (const Note& n : loop.notes) {
            EXPECT_GT(n.length, 0u);
            EXPECT_LE(n.start + n.length, loop.frames);
            EXPECT_NE(n.instrument, Instrument::other);
        }
        EXPECT_EQ(loop.stems, rendered(r.setup.ctx).stems) << style;
    }
}

// Each drum note starts at the frame its hit is placed: kicks at the frames
// the finishing ducks after, backbeats on steps 4 and 12 laid back.
TEST(NoteRecord, DrumNotesSitWhereTheHitsArePlaced) {
    for (uint64_t style = 0; style < STYLE_COUNT; ++style) {
        const Recorded r = record_loop(style, 3, 8000.0f);
        const Composer& ctx = r.setup.ctx;
        const LoopPlan& plan = r.setup.plan;
        const Instrument kick = plan.style->drums.kick == KickVoice::boom_sub ? Instrument::boom : Instrument::kick;
        std::vector<uint64_t> kicks;
        for (const Note& n : r.notes)
            if (n.instrument == kick) kicks.push_back(n.start);
        EXPECT_EQ(kicks, ctx.kick_frames) << style;

        std::multiset<uint64_t> backbeats, expected;
        const bool tamb_pair = plan.style->drums.verse_tamb_pair;
        for (const Bar& bar : r.bars) {
            if (!bar.drums() || (tamb_pair && !bar.hook())) continue;
            for (float s : {4.0f, 12.0f}) expected.insert(step_frame(ctx, bar.b, s) + plan.delay);
        }
        for (const Note& n : of(r.notes, Instrument::snare))
            if (expected.count(n.start) != 0) backbeats.insert(n.start);
        EXPECT_EQ(backbeats, expected) << style;

        for (const Note& n : r.notes) {
            if (n.stem != DRUMS) continue;
            // Only the timpani among the drums are tuned: their recording's pitch moved by the placement.
            EXPECT_EQ(n.note.has_value(), n.instrument == Instrument::timp) << style;
        }
    }
}

// The pitched notes are the notes the placements played: the soul piano
// strums the bar's voicing, the cold choir sings it in two detuned layers,
// the sub under the boom follows the bass note, the chops sit on the key.
TEST(NoteRecord, PitchedNotesAreThePlayedNotes) {
    {
        const Recorded r = record_loop(0, 1, 8000.0f);
        const Composer& ctx = r.setup.ctx;
        const std::vector<Note> piano = of(r.notes, Instrument::piano);
        for (const Bar& bar : r.bars) {
            std::multiset<Sounding> expected;
            for (uint64_t k = 0; k < 3; ++k)
                for (float s : {0.0f, 6.0f, 10.0f})
                    expected.insert({step_frame(ctx, bar.b, s) + 90 * k, bar.voicing[k]});
            EXPECT_EQ(soundings(piano, bar.start, bar_start(ctx, bar.b + 1)), expected) << "bar " << bar.b;
        }
        const float key = static_cast<float>(r.setup.plan.transpose);
        for (const Note& n : of(r.notes, Instrument::chop)) EXPECT_EQ(n.note, 64.0f + key);
    }
    {
        const Recorded r = record_loop(3, 2, 8000.0f);  // cold: a choir in every bar, boom and sub
        const Composer& ctx = r.setup.ctx;
        const std::vector<Note> ooh = of(r.notes, Instrument::ooh);
        const std::vector<Note> sub = of(r.notes, Instrument::sub);
        const bool sparse = r.setup.plan.voice_draw < voice_arrangement(r.setup.plan.style->id).sparse_verse_below;
        for (const Bar& bar : r.bars) {
            std::multiset<Sounding> expected;
            const bool silent = sparse && bar.verse() && !bar.odd();
            for (uint64_t k = 0; k < (silent ? 0 : bar.voicing.size()); ++k)
                for (float layer : {-0.07f, 0.06f})
                    for (uint64_t half : {0u, 8u})
                        expected.insert({step_frame(ctx, bar.b, static_cast<float>(half)) + 130 * k,
                                         bar.voicing[k] + 0.0f + layer});
            EXPECT_EQ(soundings(ooh, bar.start, bar_start(ctx, bar.b + 1)), expected) << "bar " << bar.b;
            for (const Note& n : sub)
                if (n.start >= bar.start && n.start < bar_start(ctx, bar.b + 1)) {
                    const float offset = *n.note - bar.bass_note;
                    EXPECT_TRUE(offset == 0.0f || offset == 7.0f) << "bar " << bar.b;
                }
        }
        EXPECT_EQ(sub.size(), ctx.kick_frames.size());
    }
}

// Lengths are those the sounds really have: a placement's planned frames, a
// voice's note length, both cut at the loop end; a sound that cannot sound
// is not noted.
TEST(NoteRecord, LengthsAreTheSoundedFrames) {
    const Bank& bank = builtin_bank();
    Composer ctx(bank, 32000, 32000.0f, 0.5f, 0.5f, 1);
    NoteRecord notes;
    ctx.notes = &notes;
    const Placement shape{.seconds = 10.0f, .gain = 0.5f, .pan = -0.25f, .send = 0.0f, .cutoff = 20000.0f};
    place_nth(ctx, DRUMS, "hat", 0, 0.0f, 100, shape);          // 3840 samples: 3838 frames planned
    place_nth(ctx, DRUMS, "hat", 0, 12.0f, 100, shape);         // an octave up, half as long
    place_at_note(ctx, MUSIC, "piano", 60.0f, 30000, shape);    // cut at the loop end
    place_at_note(ctx, MUSIC, "piano", 60.0f, 32000, shape);    // starts at the end: nothing
    place_nth(ctx, DRUMS, "no such sound", 0, 0.0f, 0, shape);  // nothing
    sub_voice(ctx, 40.0f, 1000, 0.25f, 0.45f, 1.2f);
    saw_voice(ctx, MUSIC, 52.5f, 31000,
              {.seconds = 1.0f, .level = 0.3f, .cutoff = 500.0f, .sweep = 0.0f, .width = 1.0f, .send = 0.0f});
    saw_voice(ctx, MUSIC, 52.5f, 0,
              {.seconds = 0.0f, .level = 0.3f, .cutoff = 500.0f, .sweep = 0.0f, .width = 1.0f, .send = 0.0f});

    ASSERT_EQ(notes.size(), 5u);
    EXPECT_EQ(notes[0].length, 3838u);
    EXPECT_EQ(notes[0].note, std::nullopt);
    EXPECT_EQ(notes[0].gain, 0.5f);
    EXPECT_EQ(notes[0].pan, -0.25f);
    EXPECT_EQ(notes[0].instrument, Instrument::hat);
    EXPECT_EQ(notes[0].stem, DRUMS);
    EXPECT_EQ(notes[1].length, 1919u);
    EXPECT_EQ(notes[2].length, 2000u);
    EXPECT_EQ(notes[2].note, 60.0f);
    EXPECT_EQ(notes[2].instrument, Instrument::piano);
    EXPECT_EQ(notes[3].instrument, Instrument::sub);
    EXPECT_EQ(notes[3].stem, BASS);
    EXPECT_EQ(notes[3].length, 8000u);
    EXPECT_EQ(notes[3].note, 40.0f);
    EXPECT_EQ(notes[4].instrument, Instrument::saw);
    EXPECT_EQ(notes[4].length, 1000u);
    EXPECT_EQ(notes[4].note, 52.5f);
}

TEST(NoteRecord, InstrumentsByName) {
    for (size_t i = 0; i + 1 < INSTRUMENT_COUNT; ++i)
        EXPECT_EQ(instrument_named(INSTRUMENT_NAMES[i]), static_cast<Instrument>(i));
    EXPECT_EQ(instrument_named("Kick"), Instrument::other);
    EXPECT_EQ(instrument_named(""), Instrument::other);
}

}  // namespace
