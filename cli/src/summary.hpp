#pragma once
// What a render reports: one line for people, or one JSON object.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace korva::cli {

struct Summary {
    std::string style_id;      // "soul", stored as "sound"
    std::string display_name;  // style display name
    uint32_t beat = 0;
    float tempo = 0.0f;  // as rendered, after clamping
    std::string key;
    std::string chords;
    uint64_t frames = 0;
    uint64_t bars = 0;
    uint32_t rate = 0;
    struct File {
        std::string name;
        uint64_t size = 0;
        std::string sha256;
    };
    std::vector<File> files;  // what a list render wrote, for its index
};

// "Soul School (soul) beat 1: 89 bpm, B minor, Em7 · A7 · Dmaj7 · Bm7, 24 bars, 64.72 s at 48000 Hz"
std::string summary_line(const Summary& s);
// {"sound":"soul","beat":1,"tempo":89,"key":"B minor","chords":"…","frames":3106517,"bars":24,"rate":48000}
// With a folder (the loops of a list), its path is the last field, "folder".
std::string summary_json(const Summary& s, const std::string& folder = {});

// A tempo as a JSON number: 89 for a whole tempo, else its shortest text (97.3).
nlohmann::ordered_json tempo_json(float tempo);

}  // namespace korva::cli
