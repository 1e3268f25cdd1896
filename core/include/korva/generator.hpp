#pragma once
// make: composes and renders one loop of 24 bars from a style and a beat
// number. A pure function of its inputs, bit for bit.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "korva/bank.hpp"
#include "korva/harmony.hpp"
#include "korva/note_record.hpp"
#include "korva/pieces.hpp"
#include "korva/song.hpp"
#include "korva/stems.hpp"

namespace korva {

struct RenderedLoop {
    Stems stems;
    uint64_t frames = 0;
    uint64_t bars = BARS;
    float tempo = 0.0f;
    std::string key_text;
    std::string chord_text;
    int32_t transpose = 0;  // semitones from E minor: the key is E minor moved by this
    NoteRecord notes;       // every sound started, by start frame; empty unless asked for
    std::array<BarOutline, BARS> outline;
};

// The tempo and transpose a loop is set up with, drawn exactly as
// setup_loop draws them but without its buffers: what names a loop before it
// is rendered.
struct LoopHead {
    float tempo = 0.0f;
    int32_t transpose = 0;
};
LoopHead loop_head(uint64_t style, uint32_t beat, std::optional<float> tempo, std::optional<MinorKey> key);

enum class Finish : bool { no = false, yes = true };

// `key`, when given, moves the beat into that key and changes nothing else
// (see setup_loop). `run` runs the independent pieces of the render (see
// pieces.hpp); any runner gives the same bits. The stems are made in the
// buffers of `room` where those are large enough (the stems of a loop done
// with); the samples are the same either way.
RenderedLoop make(const Bank& bank, uint64_t style, uint32_t beat, std::optional<float> tempo, float sample_rate,
                  std::optional<MinorKey> key, Finish finishing = Finish::yes, Notes notes = Notes::no,
                  const PieceRunner& run = {}, Stems* room = nullptr);
// The beat in its own key.
inline RenderedLoop make(const Bank& bank, uint64_t style, uint32_t beat, std::optional<float> tempo, float sample_rate,
                         Finish finishing = Finish::yes, Notes notes = Notes::no, const PieceRunner& run = {}) {
    return make(bank, style, beat, tempo, sample_rate, std::nullopt, finishing, notes, run);
}

}  // namespace korva
