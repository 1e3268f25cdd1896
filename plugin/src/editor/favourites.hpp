#pragma once
// The favourite beats: one small text file in the user's configuration
// folder, shared by every instance and project. Written by writing a new file
// and renaming it over the old one; a file that cannot be read is set aside
// under another name (never deleted) and the list starts empty. The sound
// never depends on it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korva::plugin::editor {

struct Favourite {
    uint32_t style = 0;  // below STYLE_COUNT
    uint32_t beat = 1;   // 1..9999
    friend bool operator==(const Favourite&, const Favourite&) = default;
};

// $XDG_CONFIG_HOME/Korva-Lu/favourites.txt, else ~/.config/Korva-Lu/...;
// %APPDATA%\Korva-Lu\favourites.txt on Windows. Empty when none of these is
// set.
std::filesystem::path default_favourites_file();

class Favourites {
public:
    static constexpr size_t MAX_ENTRIES = 999;

    // An empty path keeps the list in memory only.
    explicit Favourites(std::filesystem::path file);

    // Reads the file again (another instance may have changed it).
    void load();
    // Adds the beat (newest first) or removes it when it is there; writes the
    // file. False when the file could not be written.
    bool toggle(Favourite f);

    const std::vector<Favourite>& list() const { return list_; }
    bool contains(Favourite f) const;
    // What went wrong with the file, in words for the user; empty when all is well.
    const std::string& message() const { return message_; }
    // Changes whenever the list or the message does.
    uint64_t version() const { return version_; }
    const std::filesystem::path& file() const { return file_; }

private:
    void set_aside();
    bool save();
    std::filesystem::path file_;
    std::vector<Favourite> list_;
    std::string message_;
    bool writable_ = true;
    uint64_t version_ = 0;
};

}  // namespace korva::plugin::editor
