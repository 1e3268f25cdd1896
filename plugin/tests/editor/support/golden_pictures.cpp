#include "golden_pictures.hpp"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>

#include "demo_context.hpp"
#include "editor_ui.hpp"
#include "fake_context.hpp"
#include "param_text.hpp"
#include "png.hpp"

namespace korva::plugin::editor::testing {

namespace {

namespace fs = std::filesystem;

struct Scene {
    FakeHost host;
    std::unique_ptr<Favourites> favourites = std::make_unique<Favourites>(fs::path());
    int width = EditorUi::default_width, height = EditorUi::default_height;
    double scale = 1.0;
    std::function<void(EditorUi&)> act;
    fs::path folder;  // removed afterwards

    void loop(uint32_t style, uint32_t beat) {
        host.set_style(style);
        host.set_beat(beat);
        host.playing.facts = demo_facts(style, beat);
        host.playing.style = style;
        host.playing.beat = beat;
        host.playing.key = {style, beat, 0.0f, 48000.0f};
        host.playing.render = RenderStatus::ready;
        host.playing.render_ms = 142;
    }
    void fill_favourites(size_t count) {
        for (size_t i = 0; i < count; ++i)
            favourites->toggle({static_cast<uint32_t>(i % STYLE_COUNT), static_cast<uint32_t>(1 + (i * 397) % 9999)});
    }
    void type(const char* text, bool enter) {
        act = [text, enter](EditorUi& ui) {
            ui.key(Key::enter, 0, 0);
            for (const char* c = text; *c; ++c) ui.key(Key::character, static_cast<unsigned char>(*c), 0);
            if (enter) ui.key(Key::enter, 0, 0);
        };
    }
};

std::shared_ptr<LoopFacts> with_text(uint32_t style, uint32_t beat, const char* key, const char* chords,
                                     std::array<const char*, 4> bar_chords) {
    auto f = std::make_shared<LoopFacts>(*demo_facts(style, beat));
    f->key_text = key;
    f->chord_text = chords;
    for (size_t bar = 0; bar < LOOP_BARS; ++bar) f->bars[bar].chord = bar_chords[(bar / 2) % 4];
    return f;
}

using Setup = void (*)(Scene&);

const std::vector<std::pair<const char*, Setup>>& states() {
    static const std::vector<std::pair<const char*, Setup>> list = {
        {"soul ready, no favourites",
         [](Scene& s) {
             s.loop(0, 1);
             s.host.playing.position = 0.3;
             s.host.playing.sounding = true;
         }},
        {"orchestra rendering, favourites full",
         [](Scene& s) {
             s.loop(1, 2024);
             s.host.playing.render = RenderStatus::rendering;
             s.host.playing.position = 0.62;
             s.host.playing.sounding = true;
             s.fill_favourites(40);
             s.favourites->toggle({1, 2024});
         }},
        {"stadium failed",
         [](Scene& s) {
             s.loop(2, 77);
             s.host.set_beat(78);
             s.host.playing.render = RenderStatus::failed;
             s.host.playing.failure = "not enough memory for the loop";
             s.host.playing.position = 0.1;
         }},
        {"cold long key and chords",
         [](Scene& s) {
             s.loop(3, 9999);
             s.host.playing.facts = with_text(3, 9999, "G# harmonic minor, modulating to A# Phrygian dominant",
                                              "F#m7b5 \xc2\xb7 B7b9#11 \xc2\xb7 Em9(add13) \xc2\xb7 Cmaj7#11 \xc2\xb7 "
                                              "Am11 \xc2\xb7 D13sus4 \xc2\xb7 Gmaj9 \xc2\xb7 C#m7b5",
                                              {"F#m7b5", "B7b9#11", "Em9(add13)", "Cmaj7#11"});
             s.host.playing.position = 0.95;
             s.host.playing.sounding = true;
         }},
        {"maximal short key and chords",
         [](Scene& s) {
             s.loop(4, 5);
             s.host.playing.facts = with_text(4, 5, "C", "C", {"C", "C", "C", "C"});
             s.host.values[static_cast<size_t>(ParamIndex::key)] = 1.0 / 12.0;  // C minor
             s.host.values[static_cast<size_t>(ParamIndex::drums)] = 1.0;
             s.host.values[static_cast<size_t>(ParamIndex::bass)] = 0.0;
             s.host.values[static_cast<size_t>(ParamIndex::voice)] = gain_to_normalized(0.5011872f);
         }},
        {"industrial bad beat text",
         [](Scene& s) {
             s.loop(5, 4321);
             s.type("12a", true);
         }},
        {"gospel typing, playhead resting",
         [](Scene& s) {
             s.loop(6, 808);
             s.host.playing.position = 0.5;
             s.host.playing.sounding = false;
             s.type("42", false);
         }},
        {"idle, nothing made yet", [](Scene&) {}},
        {"damaged favourites file",
         [](Scene& s) {
             s.loop(0, 314);
             std::random_device random;
             s.folder = fs::temp_directory_path() / ("korva-editor-golden-" + std::to_string(random()));
             fs::create_directories(s.folder);
             std::ofstream(s.folder / "favourites.txt") << "\x01\x02 this is not a favourites file";
             s.favourites = std::make_unique<Favourites>(s.folder / "favourites.txt");
         }},
        {"damaged favourites file, then two kept",
         [](Scene& s) {
             s.loop(0, 314);
             std::random_device random;
             s.folder = fs::temp_directory_path() / ("korva-editor-golden-" + std::to_string(random()));
             fs::create_directories(s.folder);
             std::ofstream(s.folder / "favourites.txt") << "Korva-Lu favourites 1\nsoul 0\n";
             s.favourites = std::make_unique<Favourites>(s.folder / "favourites.txt");
             // The second save replaces the first one's file.
             s.favourites->toggle({0, 314});
             s.favourites->toggle({6, 9999});
         }},
        {"soul scale 2",
         [](Scene& s) {
             s.loop(0, 1234);
             s.host.playing.position = 0.4;
             s.host.playing.sounding = true;
             s.fill_favourites(5);
             s.width = 2 * EditorUi::default_width;
             s.height = 2 * EditorUi::default_height;
             s.scale = 2.0;
         }},
        {"cold scale 1.5",
         [](Scene& s) {
             s.loop(3, 900);
             s.host.playing.position = 0.25;
             s.host.playing.sounding = true;
             s.width = 1500;
             s.height = 990;
             s.scale = 1.5;
         }},
        {"stadium smallest",
         [](Scene& s) {
             s.loop(2, 2);
             s.width = EditorUi::min_width;
             s.height = EditorUi::min_height;
         }},
        {"cold pointer on the MIDI handle",
         [](Scene& s) {
             s.loop(3, 2);
             s.act = [](EditorUi& ui) {
                 const Rect r = ui.where(Control::drag_handle, static_cast<int>(DragItem::midi));
                 ui.mouse_move(r.x + r.w / 2, r.y + r.h / 2, 0);
             };
         }},
        {"soul stems being written for a drag, bass at -6 dB",
         [](Scene& s) {
             s.loop(0, 17);
             s.host.values[static_cast<size_t>(ParamIndex::bass)] = gain_to_normalized(0.5f);
             s.act = [&s](EditorUi& ui) {
                 const Rect r = ui.where(Control::drag_handle, static_cast<int>(DragItem::stems));
                 ui.mouse_down(r.x + r.w / 2, r.y + r.h / 2, 0, 1);
                 s.host.drag.state = DragState::writing;
                 s.host.drag.fraction = 0.4f;
                 ui.tick();
             };
         }},
        {"gospel pointer on the Voice lane's name",
         [](Scene& s) {
             s.loop(6, 808);
             s.act = [](EditorUi& ui) {
                 const Rect r = ui.where(Control::drag_handle, static_cast<int>(DragItem::voice));
                 ui.mouse_move(r.x + r.w / 2, r.y + r.h / 2, 0);
             };
         }},
        {"orchestra wide, styles in one row",
         [](Scene& s) {
             s.loop(1, 64);
             s.fill_favourites(3);
             s.width = 1600;
             s.height = 900;
         }},
    };
    return list;
}

}  // namespace

uint64_t digest(const Picture& p) {
    uint64_t h = 0xcbf29ce484222325ull;
    const auto eat = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    };
    eat(static_cast<uint32_t>(p.width));
    eat(static_cast<uint32_t>(p.height));
    for (uint32_t v : p.pixels) eat(v);
    return h;
}

Picture draw_state(const std::string& name) {
    Scene scene;
    for (const auto& [n, setup] : states())
        if (name == n) setup(scene);
    Picture p;
    {
        EditorUi ui(scene.host.context(scene.favourites.get(), 7));
        ui.resize(scene.width, scene.height, scene.scale);
        ui.tick();
        if (scene.act) scene.act(ui);
        std::vector<Rect> dirty;
        ui.paint(dirty);
        p.width = ui.width();
        p.height = ui.height();
        p.pixels.assign(ui.pixels(), ui.pixels() + static_cast<size_t>(p.width) * static_cast<size_t>(p.height));
    }
    if (!scene.folder.empty()) {
        std::error_code ec;
        fs::remove_all(scene.folder, ec);
    }
    return p;
}

size_t golden_state_count() { return states().size(); }

int check_golden_pictures(const std::string& out_dir, bool print) {
    int differing = 0;
    if (print) std::printf("    static const std::vector<GoldenPicture> table = {\n");
    for (const auto& [name, setup] : states()) {
        const Picture p = draw_state(name);
        const uint64_t d = digest(p);
        if (print) std::printf("        {\"%s\", 0x%016" PRIx64 "ull},\n", name, d);
        uint64_t expected = 0;
        for (const GoldenPicture& g : golden_pictures())
            if (std::string(g.name) == name) expected = g.digest;
        if (d == expected) continue;
        ++differing;
        std::error_code ec;
        fs::create_directories(out_dir, ec);
        std::string file = name;
        for (char& c : file)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
        const std::string path = (fs::path(out_dir) / (file + ".png")).string();
        write_png(path, p.pixels.data(), p.width, p.height);
        std::fprintf(stderr, "editor picture \"%s\": digest %016" PRIx64 ", table %016" PRIx64 " (picture in %s)\n",
                     name, d, expected, path.c_str());
    }
    if (print) std::printf("    };\n");
    return differing;
}

const std::vector<GoldenPicture>& golden_pictures() {
    static const std::vector<GoldenPicture> table = {
        {"soul ready, no favourites", 0x19afe080f9604df5ull},
        {"orchestra rendering, favourites full", 0x368cc188911a8319ull},
        {"stadium failed", 0xb98f3600b8614a51ull},
        {"cold long key and chords", 0x22130a73e332f4b2ull},
        {"maximal short key and chords", 0xa40f6d87fddc10bcull},
        {"industrial bad beat text", 0x5843c8f6654334cdull},
        {"gospel typing, playhead resting", 0x1cda29f71b7be0d8ull},
        {"idle, nothing made yet", 0x99a364ef21d7487bull},
        {"damaged favourites file", 0x9c5ee9c36e718fcaull},
        {"damaged favourites file, then two kept", 0x34da65226df678caull},
        {"soul scale 2", 0xfbd1f9c7b77e0d7cull},
        {"cold scale 1.5", 0x8fdee39b0ab44c47ull},
        {"stadium smallest", 0x154725567fe1f10cull},
        {"cold pointer on the MIDI handle", 0xda0b78a616cc9fa6ull},
        {"soul stems being written for a drag, bass at -6 dB", 0xee50a79ee7b6a180ull},
        {"gospel pointer on the Voice lane's name", 0x4054d7f8fd4a18a5ull},
        {"orchestra wide, styles in one row", 0x6980d76ea443a301ull},
    };
    return table;
}

}  // namespace korva::plugin::editor::testing
