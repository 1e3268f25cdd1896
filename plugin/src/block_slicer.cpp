#include "block_slicer.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace korva::plugin {

namespace {

int64_t add_saturating(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

bool stereo(const OutputBus& bus) {
    return bus.channels != nullptr && bus.channel_count >= 2 && bus.channels[0] != nullptr &&
           bus.channels[1] != nullptr;
}

// The host's note output as seen from a piece starting `by` samples into the block.
class ShiftedSink final : public NoteSink {
public:
    ShiftedSink(NoteSink* to, size_t by) : to_(to), by_(static_cast<uint32_t>(by)) {}
    void send(const NoteOut& note) override {
        NoteOut shifted = note;
        shifted.sample_offset += by_;
        to_->send(shifted);
    }

private:
    NoteSink* to_;
    uint32_t by_;
};

// Stereo buses moved on by `by` samples; unwritable ones stay unwritten.
struct MovedBuses {
    MovedBuses(std::span<const OutputBus> buses, size_t by) : count(std::min(buses.size(), STEM_COUNT)) {
        for (size_t k = 0; k < count; ++k) {
            if (!stereo(buses[k])) continue;
            channels[k] = {buses[k].channels[0] + by, buses[k].channels[1] + by};
            moved[k] = {channels[k].data(), 2};
        }
    }
    std::span<const OutputBus> span() const { return {moved.data(), count}; }

    size_t count;
    std::array<std::array<float*, 2>, STEM_COUNT> channels{};
    std::array<OutputBus, STEM_COUNT> moved{};
};

}  // namespace

BlockSlicer::BlockSlicer(BeatParams& params, BlockProcessor& player)
    : params_(params), player_(player), scratch_(2 * 4096) {}

void BlockSlicer::prepare(size_t max_samples) { scratch_.assign(2 * std::clamp<size_t>(max_samples, 256, 1 << 16), 0.0f); }

void BlockSlicer::apply(const ParamPoint& point) noexcept {
    if (point.plain) {
        params_.set_plain(point.id, static_cast<float>(point.value));
    } else {
        params_.set_normalized(point.id, static_cast<float>(point.value));
    }
}

void BlockSlicer::process(const HostBlock& block) {
    const std::span<const ParamPoint> points = block.points;
    if (block.flush || block.samples == 0) {
        for (const ParamPoint& p : points) apply(p);
        for (const ParamPoint& p : block.late) apply(p);
        ProcessBlock b;
        b.transport = block.transport;
        b.notes = block.notes;
        b.note_out = block.note_out;
        b.offline = block.offline;
        player_.process(b);
        return;
    }

    const size_t n = block.samples;
    const std::span<NoteEvent> notes = block.notes;
    size_t next_point = 0;
    size_t next_note = 0;
    size_t start = 0;
    while (next_point < points.size() && points[next_point].offset == 0) apply(points[next_point++]);
    while (start < n) {
        size_t end = n;
        if (next_point < points.size()) end = std::min<size_t>(n, points[next_point].offset);
        // The last piece takes every note left, stamped past the block's end or not.
        const size_t first_note = next_note;
        while (next_note < notes.size() && (end == n || notes[next_note].sample_offset < end)) ++next_note;
        run_piece(block, start, end, notes.subspan(first_note, next_note - first_note));
        start = end;
        while (next_point < points.size() && points[next_point].offset <= start) apply(points[next_point++]);
    }
    // Stamped at or after the block's end: they hold from the next block on.
    while (next_point < points.size()) apply(points[next_point++]);
    for (const ParamPoint& p : block.late) apply(p);
}

void BlockSlicer::run_piece(const HostBlock& block, size_t start, size_t end, std::span<NoteEvent> notes) {
    ProcessBlock piece;
    ShiftedSink sink(block.note_out, start);
    if (block.note_out != nullptr) piece.note_out = &sink;
    piece.samples = end - start;
    piece.offline = block.offline;
    piece.transport = block.transport;
    // Each piece is positioned at its own first sample: a cut never rewinds.
    if (piece.transport.position)
        piece.transport.position = add_saturating(*piece.transport.position, static_cast<int64_t>(start));
    for (NoteEvent& note : notes) note.sample_offset -= static_cast<uint32_t>(start);
    piece.notes = notes;

    const bool have_main = stereo(block.main);
    std::array<float*, 2> main_channels{};
    if (have_main) {
        main_channels = {block.main.channels[0] + start, block.main.channels[1] + start};
        piece.main = {main_channels.data(), 2};
    }
    const MovedBuses aux(block.aux, start);
    piece.aux = aux.span();

    if (have_main) {
        player_.process(piece);
    } else {
        run_without_main(piece, start, block.note_out);
    }
}

// The engine always writes a main output; with none from the host it writes
// into scratch, in pieces of the scratch length.
void BlockSlicer::run_without_main(const ProcessBlock& piece, size_t start, NoteSink* block_sink) {
    const size_t room = scratch_.size() / 2;
    float* scratch_channels[2] = {scratch_.data(), scratch_.data() + room};
    size_t done = 0;
    do {
        ProcessBlock part = piece;
        part.samples = std::min(room, piece.samples - done);
        part.main = {scratch_channels, 2};
        if (done > 0) part.notes = {};
        ShiftedSink sink(block_sink, start + done);
        if (block_sink != nullptr) part.note_out = &sink;
        if (part.transport.position)
            part.transport.position = add_saturating(*part.transport.position, static_cast<int64_t>(done));
        const MovedBuses aux(piece.aux, done);
        part.aux = aux.span();
        player_.process(part);
        done += part.samples;
    } while (done < piece.samples);
}

}  // namespace korva::plugin
