#pragma once
// One host block cut where its parameter changes fall, for sample-accurate
// automation whatever the plug-in format: the changes stamped up to a sample
// are applied before the piece that starts there, each piece gets the notes
// that fall in it and the transport moved on to its first sample, and the
// engine plays the pieces one after another. A flush (no audio to write)
// applies every change and lets the engine see the notes and the transport.
// A host layer only translates its block into a HostBlock.
//
// Threads: prepare on a host thread while processing is off; process on the
// audio thread, where it never allocates, frees or waits.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine.hpp"

namespace korva::plugin {

// A parameter change at a sample of the block.
struct ParamPoint {
    uint32_t offset = 0;  // sample within the block
    uint32_t id = 0;      // numeric parameter id
    double value = 0.0;
    bool plain = false;  // on the parameter's plain scale (as CLAP sends it), else 0..1 (as VST3 does)
};

// One host block in engine terms.
struct HostBlock {
    size_t samples = 0;  // ignored by a flush
    // Nothing to write (a parameter flush, or a block the layer cannot
    // write): the changes still count, the engine sees notes and transport.
    bool flush = false;
    OutputBus main;                  // from the block's first sample; if not writable the engine plays into a stand-in
    std::span<const OutputBus> aux;  // none, or Drums, Bass, Music, Voice (pre-cleared; unwritable ones skipped)
    Transport transport;             // at the block's first sample
    std::span<const ParamPoint> points;  // in time order, points at one sample in the host's order
    std::span<const ParamPoint> late;    // applied after the block (beyond the layer's capacity to cut at)
    std::span<NoteEvent> notes;          // in time order; rebased to each piece's first sample, in place
    NoteSink* note_out = nullptr;        // its offsets count from the block's first sample
    bool offline = false;
};

class BlockSlicer {
public:
    // Applies the changes to `params` and plays the pieces on `player` (the engine).
    BlockSlicer(BeatParams& params, BlockProcessor& player);
    // Room for blocks of up to `max_samples` without a main output (at least 256).
    void prepare(size_t max_samples);
    void process(const HostBlock& block);

private:
    void apply(const ParamPoint& point) noexcept;
    void run_piece(const HostBlock& block, size_t start, size_t end, std::span<NoteEvent> notes);
    void run_without_main(const ProcessBlock& piece, size_t start, NoteSink* block_sink);

    BeatParams& params_;
    BlockProcessor& player_;
    // Stands in for a missing main output, so the engine always has one.
    std::vector<float> scratch_;
};

}  // namespace korva::plugin
