#pragma once
// Dragging the playing loop out of the editor onto a host's track: what each
// handle carries, what its files are called, and the two services behind a
// drag (the writer that puts the files in the cache folder, and the
// platform's drag and drop that offers them).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "korva/product.hpp"
#include "loop.hpp"

namespace korva::plugin::editor {

// The handles, in the order the editor shows them.
enum class DragItem : uint8_t { midi, audio, drums, bass, music, voice, stems };
inline constexpr size_t DRAG_ITEM_COUNT = 7;

// What one drag carries: a loop as it plays, and which of its files.
struct DragOrder {
    LoopKey key;                 // the settings the loop was made for
    float tempo = 0.0f;          // the bpm it plays at
    std::string key_text;        // "F minor"
    DragItem item = DragItem::midi;
    // The stem levels as played (linear gains); 1 is 0 dB. Only the audio
    // handles use them.
    std::array<float, STEM_COUNT> gains{1.0f, 1.0f, 1.0f, 1.0f};

    friend bool operator==(const DragOrder& a, const DragOrder& b) {
        return a.key == b.key && a.tempo == b.tempo && a.key_text == b.key_text && a.item == b.item &&
               a.gains == b.gains;
    }
};

// A level as the files take it: one that reads 0.0 dB counts as exactly 0 dB,
// so that the file is the renderer's own.
float file_gain(float gain);

// "Cold 808 2 - 103 bpm F minor": the start of every file name of the loop.
std::string drag_title(const DragOrder& order);
// What the handle shows it carries: "Cold 808 2 · 103 bpm · F minor · MIDI",
// with the level of a stem that is not at 0 dB ("· Drums -6.0 dB").
std::string drag_label(const DragOrder& order);
// The handle's own short name: "MIDI", "Audio", "Drums", "All stems".
std::string_view drag_item_name(DragItem item);
// The files a drag offers, in order: "Cold 808 2 - 103 bpm F minor - Drums.wav",
// "... - Drums -6.0 dB.wav" at another level, "... - Mix (Voice -3.0 dB).wav",
// "... - MIDI.mid".
std::vector<std::string> drag_file_names(const DragOrder& order);
// The cache's folder for one loop: "cold-2-48000Hz", "cold-2-103.5bpm-key6-44100Hz"
// (with a tempo only when the host gave one, a key only when not the beat's own).
std::string drag_loop_folder(const LoopKey& key);

enum class DragState : uint8_t { idle, writing, ready, failed };

// Where the newest order stands.
struct DragStatus {
    DragOrder order;
    DragState state = DragState::idle;
    float fraction = 0.0f;           // writing: 0..1
    std::vector<std::string> paths;  // ready: the files, whole, under their names
    std::string message;             // failed: why, in a line
};

// Writes the files of an order in the background (or finds them already
// written). Calls from the editor's thread only.
class DragFiles {
public:
    virtual ~DragFiles() = default;
    // Starts on `order` unless it is the one in hand; an order under way for
    // other files is left at its next block.
    virtual void prepare(const DragOrder& order) = 0;
    virtual DragStatus status() const = 0;
};

// The platform's drag and drop, offered by the window that shows the editor.
class DragPlatform {
public:
    virtual ~DragPlatform() = default;
    // Offers the files to whatever is under the pointer until the button is
    // released (a drop) or Escape pressed (a cancel); true when a target took
    // them. Returns only when the drag is over.
    virtual bool drag_files(const std::vector<std::string>& paths) = 0;
};

}  // namespace korva::plugin::editor
