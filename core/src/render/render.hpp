#pragma once
// The score made into samples: its sounds added, in the order asked for, into
// four zeroed stems and the reverb's send bus.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "compose/score.hpp"
#include "korva/bank.hpp"
#include "korva/pieces.hpp"
#include "korva/stems.hpp"

namespace korva {

struct Rendered {
    Stems stems;              // interleaved stereo, 2 x frames each
    std::vector<float> send;  // the reverb's send bus, laid out like a stem
};

// The stems and the bus are made zeroed, one piece of `run` each (the first
// touch of fresh memory costs about as much as filling it), then the sounds
// are added in stretches of time the runner may share out. The stems take
// over the buffers of `room` (a loop done with, handed back) where those are
// large enough: memory filled again instead of asked anew of the system,
// whose fresh pages it must first clear. A stopped run leaves them unfinished.
Rendered render(const Score& score, const Bank& bank, const PieceRunner& run = {}, Stems* room = nullptr);

// The same for any sounds over a loop of `frames`.
Rendered render(std::span<const QueuedSound> sounds, const Bank& bank, uint64_t frames, const PieceRunner& run = {},
                Stems* room = nullptr);

// Adds the sounds into the stems and the bus of `out`, which already hold a
// loop of `frames`.
void render_into(Rendered& out, std::span<const QueuedSound> sounds, const Bank& bank, uint64_t frames,
                 const PieceRunner& run = {});

// The same render on one thread, a stretch of time at a time, for a caller
// that works on each stretch while it is still in the cache: the buffers get
// their room at once, but their zeros and their sounds only as asked for.
class RenderStream {
public:
    RenderStream(const Score& score, const Bank& bank, Stems* room = nullptr);
    ~RenderStream();

    // The stems and the bus then hold frames [0, end) (at most the loop's),
    // with every sound added. Their buffers never move.
    void render_until(uint64_t end);

    Rendered& out();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace korva
