// The favourites file: where it lives, how it is written, and what happens to
// one that cannot be read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "editor_ui.hpp"
#include "fake_context.hpp"
#include "favourites.hpp"

namespace korva::plugin::editor::testing {
namespace {

namespace fs = std::filesystem;

class FavouritesFile : public ::testing::Test {
protected:
    FavouritesFile() {
        std::random_device random;
        folder = fs::temp_directory_path() / ("korva-favourites-test-" + std::to_string(random()));
        fs::create_directories(folder);
    }
    ~FavouritesFile() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path file() const { return folder / "Korva-Lu" / "favourites.txt"; }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write(const std::string& text) {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << text;
    }
    std::vector<fs::path> files() const {
        std::vector<fs::path> list;
        for (const auto& e : fs::directory_iterator(file().parent_path())) list.push_back(e.path().filename());
        std::sort(list.begin(), list.end());
        return list;
    }
    fs::path folder;
};

TEST_F(FavouritesFile, KeptInOneFileThatEveryInstanceReads) {
    Favourites a(file());
    EXPECT_TRUE(a.list().empty());
    EXPECT_TRUE(a.toggle({3, 17}));
    EXPECT_TRUE(a.toggle({0, 9999}));
    EXPECT_EQ(read(file()), "Korva-Lu favourites 1\nsoul 9999\ncold 17\n");
    EXPECT_EQ(files(), std::vector<fs::path>{"favourites.txt"}) << "no new file left behind";

    // A second instance sees them, and its change reaches the first.
    Favourites b(file());
    EXPECT_EQ(b.list(), a.list());
    b.toggle({3, 17});
    a.load();
    EXPECT_EQ(a.list(), (std::vector<Favourite>{{0, 9999}}));
    EXPECT_TRUE(a.message().empty());
}

TEST_F(FavouritesFile, AnUnreadableFileIsSetAsideAndTheListStartsEmpty) {
    const std::vector<std::string> damaged = {
        std::string("\x00\x01\x02garbage", 10), "Korva-Lu favourites 1\nsoul 0\n",  "Korva-Lu favourites 1\nnoise 12\n",
        "Korva-Lu favourites 1\nsoul 12x\n",    "Korva-Lu favourites 2\nsoul 12\n", "",
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        fs::remove_all(file().parent_path());
        write(text);
        Favourites f(file());
        EXPECT_TRUE(f.list().empty());
        EXPECT_NE(f.message().find("favourites.damaged.txt"), std::string::npos) << f.message();
        EXPECT_EQ(read(file().parent_path() / "favourites.damaged.txt"), text) << "kept, unchanged";
        EXPECT_FALSE(fs::exists(file()));

        // Keeping a beat then writes a fresh file beside the one set aside.
        EXPECT_TRUE(f.toggle({6, 5}));
        EXPECT_EQ(read(file()), "Korva-Lu favourites 1\ngospel 5\n");
        EXPECT_EQ(read(file().parent_path() / "favourites.damaged.txt"), text);
    }
    // A second damaged file does not replace the first one set aside.
    write("broken again");
    Favourites again(file());
    EXPECT_EQ(read(file().parent_path() / "favourites.damaged-2.txt"), "broken again");
    EXPECT_TRUE(fs::exists(file().parent_path() / "favourites.damaged.txt"));
}

TEST_F(FavouritesFile, TheEditorShowsTheDamageAndTheSoundIsUntouched) {
    write("not favourites");
    Favourites f(file());
    FakeHost host;
    EditorUi ui(host.context(&f));
    ui.tick();
    std::vector<Rect> dirty;
    ui.paint(dirty);
    EXPECT_TRUE(host.edits.empty()) << "a damaged file changes no parameter";
    EXPECT_EQ(ui.where(Control::favourite, 0).w, 0) << "the list is empty";
    const Rect star = ui.where(Control::star);
    ui.mouse_down(star.x + 5, star.y + 5, 0, 1);
    ui.mouse_up(star.x + 5, star.y + 5, 0);
    EXPECT_TRUE(f.contains({0, 1}));
    EXPECT_GT(ui.where(Control::favourite, 0).w, 0);
    EXPECT_TRUE(host.edits.empty());
}

#if !defined(_WIN32)
TEST_F(FavouritesFile, LivesInTheUsersConfigurationFolder) {
    const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
    const char* old_home = std::getenv("HOME");
    const std::string xdg = old_xdg ? old_xdg : "", home = old_home ? old_home : "";
    setenv("XDG_CONFIG_HOME", "/x/config", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(default_favourites_file(), fs::path("/x/config/Korva-Lu/favourites.txt"));
    setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(default_favourites_file(), fs::path("/home/someone/.config/Korva-Lu/favourites.txt"));
    setenv("XDG_CONFIG_HOME", "relative/path", 1);  // not absolute: ignored, as the XDG rules say
    EXPECT_EQ(default_favourites_file(), fs::path("/home/someone/.config/Korva-Lu/favourites.txt"));
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    EXPECT_EQ(default_favourites_file(), fs::path()) << "nowhere to keep them: kept in memory";
    if (old_xdg) setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    if (old_home) setenv("HOME", home.c_str(), 1);
}
#endif

}  // namespace
}  // namespace korva::plugin::editor::testing
