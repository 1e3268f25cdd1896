#pragma once
// A queued sound of the score with the buffers it reads and adds to found:
// what the sample loops of the placements and the synthesised voices run on.
#include <span>
#include <variant>
#include <vector>

#include "compose/score.hpp"
#include "korva/bank.hpp"
#include "korva/stems.hpp"

namespace korva {

struct BoundPlacement : QueuedPlacement {
    const float* source;  // the stretch's first sample
    float* out;           // the stem at the start frame
    float* bus;           // the send bus at the start frame
};

struct BoundSawNote : QueuedSawNote {
    float* out;  // the stem at the start frame
    float* bus;  // the send bus at the start frame
};

struct BoundSubNote : QueuedSubNote {
    float* out;  // the Bass stem at the start frame
};

using BoundSound = std::variant<BoundPlacement, BoundSawNote, BoundSubNote>;

// The sounds bound to the bank's samples and to `stems` and `send`, which
// hold room for every frame of the loop (their contents need not be there
// yet, nor their size: only the room must not move).
std::vector<BoundSound> bind_sounds(std::span<const QueuedSound> sounds, const Bank& bank, Stems& stems,
                                    std::vector<float>& send);

}  // namespace korva
