#pragma once
// Golden pictures: the editor drawn offscreen for a table of states, each
// pinned by a digest of its pixels. The same digests hold on every build (the
// Windows one under Wine): the drawing is integer code and a rasteriser whose
// float arithmetic runs in source order.
//
// After an intended change of the picture, look at the PNGs a failing run
// writes, then print a fresh table and paste it into golden_pictures.cpp:
//   KORVA_EDITOR_GOLDEN_PRINT=1 build/dev/bin/korva_editor_golden_check
#include <cstdint>
#include <string>
#include <vector>

namespace korva::plugin::editor::testing {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// FNV-1a over the size and the pixels.
uint64_t digest(const Picture& p);

struct GoldenPicture {
    const char* name;
    uint64_t digest;
};
const std::vector<GoldenPicture>& golden_pictures();

// The editor in the named state, drawn at once.
Picture draw_state(const std::string& name);

// Draws every state and compares it with the table; a picture that differs
// is written as <out_dir>/<name>.png. With print, writes the fresh table to
// stdout. Returns how many differ.
int check_golden_pictures(const std::string& out_dir, bool print);
size_t golden_state_count();

}  // namespace korva::plugin::editor::testing
