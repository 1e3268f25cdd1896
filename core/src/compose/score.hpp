#pragma once
// A loop as composed, before any sample of it is made: every sound it plays,
// in the order the bars asked for them, and what the later stages need to
// know of the loop. The render adds the sounds into the stems; the finishing
// takes the kicks; the caller takes the rest.
#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "korva/bank.hpp"
#include "korva/harmony.hpp"
#include "korva/note_record.hpp"
#include "korva/pieces.hpp"
#include "korva/product.hpp"
#include "korva/song.hpp"
#include "korva/styles.hpp"

namespace korva {

// A placement of a recorded sound (see placing.hpp): the source stretch, the
// resampling step, the frames it may fill, its shaping, and the stem it adds
// to from its start frame on (and the send bus, when it sends).
struct QueuedPlacement {
    uint64_t offset;   // first sample of the source stretch in the bank
    uint64_t length;   // samples of the source stretch
    uint64_t start;    // loop frame of its first frame
    uint64_t limit;    // frames before the placement's own length or the loop's end
    uint64_t planned;  // the placement's own length, which the fade counts down
    double step;
    float fade, left, right, send;
    float a;  // low-pass coefficient; unused without the low-pass
    bool lowpass;
    uint8_t stem;
};

// A note of the saw voice (see synth_notes.hpp), its start phases drawn.
struct QueuedSawNote {
    uint64_t start;  // loop frame of its first frame
    uint64_t count;  // frames before the note's end or the loop's end
    uint64_t n;      // the note's own length
    std::array<float, 5> phase, inc;
    float level, cutoff, sweep, width, send, sample_rate;
    uint8_t stem;
};

// A note of the sub voice (see synth_notes.hpp), always into the Bass stem.
struct QueuedSubNote {
    uint64_t start;  // loop frame of its first frame
    uint64_t count;  // frames before the note's end or the loop's end
    uint64_t n;      // the note's own length
    float f0, seconds, level, drive, sample_rate;
};

using QueuedSound = std::variant<QueuedPlacement, QueuedSawNote, QueuedSubNote>;

struct Score {
    // In the order asked for, which is the order of every sample's additions.
    std::vector<QueuedSound> sounds;
    std::vector<uint64_t> kick_frames;  // start frame of every kick, in placement order
    NoteRecord notes;                   // every sound started, by start frame; empty unless asked for
    const StyleRow* style = nullptr;
    uint64_t frames = 0;  // 0: a composing that was stopped
    float sample_rate = 0.0f;
    float tempo = 0.0f;
    bool own_tempo = true;  // the style's drawn tempo, not one given
    int32_t transpose = 0;
    std::array<uint8_t, 4> progression{};  // chord-table rows
    uint64_t delay = 0;                    // 4 ms in frames: the edge fades
    std::array<BarOutline, BARS> outline;
};

// The loop's setup and its 24 bars, as sounds to be made: a pure function of
// its inputs, which reads the bank's names, pitches and lengths but none of
// its samples. `run` is asked only whether to stop (see pieces.hpp); a
// stopped composing gives a score of no frames.
Score compose(const Bank& bank, uint64_t style, uint32_t beat, std::optional<float> tempo, float sample_rate,
              std::optional<MinorKey> key, Notes notes = Notes::no, const PieceRunner& run = {});

}  // namespace korva
