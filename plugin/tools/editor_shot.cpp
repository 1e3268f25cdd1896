// Writes the editor's picture as a PNG, drawn offscreen as the golden
// pictures are (the README's screenshot):
//
//   korva_editor_shot OUT.png [STATE]
#include <cstdio>
#include <string>

#include "golden_pictures.hpp"
#include "png.hpp"

using namespace korva::plugin::editor::testing;

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: korva_editor_shot OUT.png [STATE]\n");
        return 2;
    }
    const std::string state = argc == 3 ? argv[2] : "orchestra rendering, favourites full";
    bool known = false;
    for (const GoldenPicture& g : golden_pictures()) known = known || state == g.name;
    const Picture p = draw_state(state);
    if (!write_png(argv[1], p.pixels.data(), p.width, p.height)) {
        std::fprintf(stderr, "korva_editor_shot: cannot write %s\n", argv[1]);
        return 2;
    }
    if (!known) std::fprintf(stderr, "korva_editor_shot: note: \"%s\" is not in the table\n", state.c_str());
    return 0;
}
