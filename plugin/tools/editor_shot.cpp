// Writes the editor's picture as a PNG, drawn offscreen as the golden
// pictures are. Without a state it draws a real loop (rendered here, as the
// plug-in renders it) with a few favourites: the README's screenshot.
//
//   korva_editor_shot OUT.png [STATE]
#include <cstdio>
#include <string>

#include "editor_ui.hpp"
#include "fake_context.hpp"
#include "generation.hpp"
#include "golden_pictures.hpp"
#include "png.hpp"

using namespace korva::plugin;
using namespace korva::plugin::editor;
using namespace korva::plugin::editor::testing;

namespace {

Picture real_loop(uint32_t style, uint32_t beat) {
    FakeHost host;
    host.set_style(style);
    host.set_beat(beat);
    std::unique_ptr<PreparedLoop> loop = prepare_loop({style, beat, 0.0f, 48000.0f});
    if (loop) host.playing.facts = loop->facts;
    host.playing.style = style;
    host.playing.beat = beat;
    host.playing.render = loop ? RenderStatus::ready : RenderStatus::failed;
    // A typical time on four cores rather than this run's, so that the picture
    // is the same on every run.
    host.playing.render_ms = 120;
    host.playing.position = 0.41;
    host.playing.sounding = true;
    host.values[static_cast<size_t>(ParamIndex::voice)] = gain_to_normalized(0.5011872f);
    Favourites favourites{std::filesystem::path()};
    for (Favourite f :
         {Favourite{3, 17}, Favourite{6, 808}, Favourite{0, 1}, Favourite{4, 2600}, Favourite{style, beat}})
        favourites.toggle(f);
    EditorUi ui(host.context(&favourites));
    ui.tick();
    std::vector<Rect> dirty;
    ui.paint(dirty);
    Picture p{ui.width(), ui.height(), {}};
    p.pixels.assign(ui.pixels(), ui.pixels() + static_cast<size_t>(p.width) * static_cast<size_t>(p.height));
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: korva_editor_shot OUT.png [STATE]\n");
        return 2;
    }
    Picture p;
    if (argc == 3) {
        bool known = false;
        for (const GoldenPicture& g : golden_pictures()) known = known || std::string(argv[2]) == g.name;
        if (!known) {
            std::fprintf(stderr, "korva_editor_shot: no state \"%s\"; the states are:\n", argv[2]);
            for (const GoldenPicture& g : golden_pictures()) std::fprintf(stderr, "  %s\n", g.name);
            return 2;
        }
        p = draw_state(argv[2]);
    } else {
        p = real_loop(0, 2024);
    }
    if (!write_png(argv[1], p.pixels.data(), p.width, p.height)) {
        std::fprintf(stderr, "korva_editor_shot: cannot write %s\n", argv[1]);
        return 2;
    }
    return 0;
}
