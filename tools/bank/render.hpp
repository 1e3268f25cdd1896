#pragma once
// Offline rendering of soundfont notes with libfluidsynth: mono, no reverb,
// no chorus.
#include <string>
#include <vector>

namespace bank_tool {

struct NoteEvent {
    double at = 0;  // seconds of output, counted at 32000 frames per second
    int key = 60;
    int velocity = 100;  // 0 releases the key
    double bend = 0;     // pitch bend in semitones (up to 12) from here on
};

struct Voice {
    int bank = 0;     // 128 for the drum kits
    int program = 0;  // preset number within the bank
};

struct Render {
    Voice voice;
    std::vector<NoteEvent> events;
    double synthesis_rate = 32000.0;  // the output is taken as 32000 Hz whatever this is
    // Per-key tuning in cents (key * 100 is untuned); empty for none.
    std::vector<double> key_cents;
};

class Renderer {
public:
    explicit Renderer(std::string soundfont);
    // `frames` mono frames, the mean of the synthesiser's left and right.
    std::vector<float> render(const Render& r, size_t frames) const;
    const std::string& soundfont() const { return soundfont_; }
    std::string preset_name(Voice v) const;

private:
    std::string soundfont_;
};

}  // namespace bank_tool
