// A host block cut at its parameter points, without any plug-in format: which
// pieces the player gets, what each sees of the parameters, the notes and the
// transport, and what holds after the block.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "block_slicer.hpp"

namespace kp = korva::plugin;

namespace {

constexpr uint32_t BEAT = kp::param_hash("beat");
constexpr int64_t POSITION = 1000;  // the host's song position at the block's first sample

// A change of "Beat number" to n at a sample.
kp::ParamPoint to_beat(uint32_t offset, uint32_t n) {
    kp::ParamPoint p;
    p.offset = offset;
    p.id = BEAT;
    p.value = (n - 1) / 9998.0;
    return p;
}

kp::NoteEvent note(kp::NoteEventKind kind, uint32_t at) {
    kp::NoteEvent e;
    e.kind = kind;
    e.sample_offset = at;
    return e;
}

struct Piece {
    size_t start;  // where its main output points, in the block
    size_t samples;
    uint32_t beat;                   // the beat number while it plays
    std::vector<uint32_t> notes;     // its notes' offsets, from its own first sample
    bool operator==(const Piece&) const = default;
};

// Records each piece; sends one note at the piece's sample 1, to see where it lands.
class Player final : public kp::BlockProcessor {
public:
    Player(const kp::BeatParams& params, const float* base) : params_(params), base_(base) {}
    kp::ProcessStatus process(const kp::ProcessBlock& b) override {
        Piece p{b.main.channels ? static_cast<size_t>(b.main.channels[0] - base_) : SIZE_MAX, b.samples,
                params_.beat_number(), {}};
        for (const kp::NoteEvent& n : b.notes) p.notes.push_back(n.sample_offset);
        pieces.push_back(p);
        positions.push_back(b.transport.position.value_or(-1));
        if (b.note_out) b.note_out->send({1, true, 0, 60, 100});
        return kp::ProcessStatus::keep_alive;
    }
    std::vector<Piece> pieces;
    std::vector<int64_t> positions;

private:
    const kp::BeatParams& params_;
    const float* base_;
};

struct Sink final : kp::NoteSink {
    void send(const kp::NoteOut& n) override { offsets.push_back(n.sample_offset); }
    std::vector<uint32_t> offsets;
};

}  // namespace

TEST(BlockSlicer, CutsAtPointsAndDealsOutNotes) {
    constexpr size_t N = 256;
    const struct Case {
        const char* name;
        std::vector<kp::ParamPoint> points;
        std::vector<uint32_t> notes;
        std::vector<Piece> pieces;
        uint32_t after;  // the beat number once the block is done
    } cases[] = {
        {"no points", {}, {0, 255}, {{0, N, 1, {0, 255}}}, 1},
        {"at 0", {to_beat(0, 5)}, {}, {{0, N, 5, {}}}, 5},
        {"two at 0: the later wins", {to_beat(0, 5), to_beat(0, 6)}, {}, {{0, N, 6, {}}}, 6},
        {"inside",
         {to_beat(100, 7)},
         {0, 50, 100, 200, 300},  // 100 falls in the second piece, 300 (past the end) in the last
         {{0, 100, 1, {0, 50}}, {100, 156, 7, {0, 100, 200}}},
         7},
        {"two inside and one at the end",
         {to_beat(10, 2), to_beat(20, 3), to_beat(N, 4)},
         {15},
         {{0, 10, 1, {}}, {10, 10, 2, {5}}, {20, N - 20, 3, {}}},
         4},
        {"after the end", {to_beat(N + 44, 9)}, {}, {{0, N, 1, {}}}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kp::BeatParams params;
        std::array<std::vector<float>, 2> main{std::vector<float>(N), std::vector<float>(N)};
        float* channels[2] = {main[0].data(), main[1].data()};
        Player player(params, main[0].data());
        kp::BlockSlicer slicer(params, player);
        std::vector<kp::NoteEvent> notes;
        for (uint32_t at : c.notes) notes.push_back(note(kp::NoteEventKind::note_on, at));
        Sink sink;
        kp::HostBlock block;
        block.samples = N;
        block.main = {channels, 2};
        block.transport = {true, 120.0, POSITION};
        block.points = c.points;
        block.notes = notes;
        block.note_out = &sink;
        slicer.process(block);

        EXPECT_EQ(player.pieces, c.pieces);
        EXPECT_EQ(params.beat_number(), c.after);
        ASSERT_EQ(player.positions.size(), c.pieces.size());
        ASSERT_EQ(sink.offsets.size(), c.pieces.size());
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(player.positions[i], POSITION + static_cast<int64_t>(c.pieces[i].start)) << i;
            EXPECT_EQ(sink.offsets[i], c.pieces[i].start + 1) << i;  // a piece's notes go out at their block sample
        }
    }
}

// A flush writes nothing: every change, late ones too, holds before the
// player sees the block, with all its notes and the transport as they are.
TEST(BlockSlicer, FlushesApplyEverythingFirst) {
    for (const bool flush : {true, false}) {
        SCOPED_TRACE(flush);
        kp::BeatParams params;
        Player player(params, nullptr);
        kp::BlockSlicer slicer(params, player);
        const kp::ParamPoint points[] = {to_beat(0, 3), to_beat(5000, 4)};
        const kp::ParamPoint late[] = {to_beat(7, 8)};
        std::vector<kp::NoteEvent> notes = {note(kp::NoteEventKind::note_on, 3), note(kp::NoteEventKind::note_off, 9)};
        Sink sink;
        kp::HostBlock block;
        block.samples = flush ? 512 : 0;  // a flush flag, or no samples: the same
        block.flush = flush;
        block.transport = {true, std::nullopt, POSITION};
        block.points = points;
        block.late = late;
        block.notes = notes;
        block.note_out = &sink;
        slicer.process(block);
        const std::vector<Piece> expected = {{SIZE_MAX, 0, 8, {3, 9}}};
        EXPECT_EQ(player.pieces, expected);
        EXPECT_EQ(player.positions, std::vector<int64_t>{POSITION});
        EXPECT_EQ(sink.offsets, std::vector<uint32_t>{1});
    }
}

// Without a main output the player writes into a stand-in, a stand-in's
// length at a time: the stem outputs, notes and position follow each part.
TEST(BlockSlicer, NoMainOutputGoesInStandInLengths) {
    kp::BeatParams params;
    std::vector<float> stem(2 * 700);
    float* stem_channels[2] = {stem.data(), stem.data() + 700};
    const std::array<kp::OutputBus, 4> aux = {kp::OutputBus{stem_channels, 2}, {}, {}, {}};
    struct StemPlayer final : kp::BlockProcessor {
        kp::ProcessStatus process(const kp::ProcessBlock& b) override {
            starts.push_back(b.aux[0].channels[0] - first);
            samples.push_back(b.samples);
            note_counts.push_back(b.notes.size());
            positions.push_back(*b.transport.position);
            EXPECT_EQ(b.aux[1].channels, nullptr);
            EXPECT_EQ(b.main.channel_count, 2u);
            return kp::ProcessStatus::keep_alive;
        }
        const float* first = nullptr;
        std::vector<ptrdiff_t> starts;
        std::vector<size_t> samples, note_counts;
        std::vector<int64_t> positions;
    } stems;
    stems.first = stem.data();
    kp::BlockSlicer stand_in(params, stems);
    stand_in.prepare(256);
    std::vector<kp::NoteEvent> notes = {note(kp::NoteEventKind::note_on, 400)};
    const kp::ParamPoint points[] = {to_beat(100, 2)};
    kp::HostBlock block;
    block.samples = 700;
    block.aux = aux;
    block.transport = {true, std::nullopt, POSITION};
    block.points = points;
    block.notes = notes;
    stand_in.process(block);
    // The cut at 100, then the rest in stand-in lengths of 256.
    EXPECT_EQ(stems.starts, (std::vector<ptrdiff_t>{0, 100, 356, 612}));
    EXPECT_EQ(stems.samples, (std::vector<size_t>{100, 256, 256, 88}));
    EXPECT_EQ(stems.note_counts, (std::vector<size_t>{0, 1, 0, 0}));  // with the first part of its piece
    EXPECT_EQ(stems.positions, (std::vector<int64_t>{1000, 1100, 1356, 1612}));
}
