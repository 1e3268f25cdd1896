#include "favourites.hpp"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "korva/styles.hpp"

namespace korva::plugin::editor {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view HEADER = "Korva-Lu favourites 1";

// A path for a message, as UTF-8 whatever the platform's own code page
// (converting to that could throw on Windows).
std::string shown(const fs::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

fs::path env_path(const char* name) {
#if defined(_WIN32)
    std::wstring wide(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wide.c_str());
    return value && *value ? fs::path(value) : fs::path();
#else
    const char* value = std::getenv(name);
    return value && *value ? fs::path(value) : fs::path();
#endif
}

// The list a file's text holds, or none when it is not a favourites file.
std::optional<std::vector<Favourite>> parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != HEADER) return std::nullopt;
    std::vector<Favourite> list;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const size_t space = line.find(' ');
        if (space == std::string::npos) return std::nullopt;
        const std::string_view id = std::string_view(line).substr(0, space);
        const std::string_view number = std::string_view(line).substr(space + 1);
        size_t style = STYLE_COUNT;
        for (size_t s = 0; s < STYLE_COUNT; ++s)
            if (STYLES[s].text_id == id) style = s;
        uint32_t beat = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), beat);
        if (style == STYLE_COUNT || error != std::errc() || end != number.data() + number.size() || beat < 1 ||
            beat > 9999)
            return std::nullopt;
        const Favourite f{static_cast<uint32_t>(style), beat};
        bool seen = false;
        for (const Favourite& g : list) seen = seen || g == f;
        if (!seen && list.size() < Favourites::MAX_ENTRIES) list.push_back(f);
    }
    return list;
}

}  // namespace

fs::path default_favourites_file() {
#if defined(_WIN32)
    fs::path base = env_path("APPDATA");
#else
    fs::path base = env_path("XDG_CONFIG_HOME");
    if (base.empty() || !base.is_absolute()) {
        const fs::path home = env_path("HOME");
        base = home.empty() ? fs::path() : home / ".config";
    }
#endif
    return base.empty() ? fs::path() : base / "Korva-Lu" / "favourites.txt";
}

Favourites::Favourites(fs::path file) : file_(std::move(file)) { load(); }

bool Favourites::contains(Favourite f) const {
    for (const Favourite& g : list_)
        if (g == f) return true;
    return false;
}

void Favourites::load() {
    if (file_.empty()) return;
    std::error_code ec;
    if (!fs::exists(file_, ec)) {
        if (!list_.empty()) ++version_;
        list_.clear();
        return;
    }
    std::optional<std::vector<Favourite>> list;
    {
        // Closed before a rename: Windows renames no open file.
        std::ifstream in(file_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (in && !in.bad()) list = parse(text.str());
    }
    if (!list) {
        list_.clear();
        set_aside();
        ++version_;
        return;
    }
    if (*list != list_) ++version_;
    list_ = std::move(*list);
}

// Keeps an unreadable file under a name of its own and starts empty.
void Favourites::set_aside() {
    std::error_code ec;
    for (int n = 1; n < 1000; ++n) {
        const std::string suffix = n == 1 ? ".damaged" : ".damaged-" + std::to_string(n);
        const fs::path aside = fs::path(file_).replace_extension(fs::path(suffix) += file_.extension());
        if (fs::exists(aside, ec)) continue;
        fs::rename(file_, aside, ec);
        if (ec) break;
        message_ = "The favourites file could not be read. It was kept as " + shown(aside.filename()) +
                   " and the list starts empty.";
        writable_ = true;
        return;
    }
    // Left where it is: then it is never written over either.
    message_ = "The favourites file " + shown(file_) + " could not be read; favourites are not saved.";
    writable_ = false;
}

bool Favourites::toggle(Favourite f) {
    load();
    bool found = false;
    for (size_t i = 0; i < list_.size(); ++i)
        if (list_[i] == f) {
            list_.erase(list_.begin() + static_cast<ptrdiff_t>(i));
            found = true;
            break;
        }
    if (!found) {
        list_.insert(list_.begin(), f);
        if (list_.size() > MAX_ENTRIES) list_.pop_back();
    }
    ++version_;
    return save();
}

bool Favourites::save() {
    if (file_.empty()) return true;
    if (!writable_) return false;
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    // A name of this writer's own, so that two instances saving at once do not
    // mix their files; the rename replaces the old file in one step.
    static std::atomic<uint32_t> saves{0};
    const uint64_t tag = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         (reinterpret_cast<uintptr_t>(this) << 8) ^ saves.fetch_add(1);
    const fs::path fresh = fs::path(file_).concat(".new-" + std::to_string(tag & 0xffffffffffull));
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out << HEADER << '\n';
        for (const Favourite& f : list_) out << STYLES[f.style].text_id << ' ' << f.beat << '\n';
        out.flush();
        if (!out) {
            out.close();
            fs::remove(fresh, ec);
            message_ = "Favourites could not be saved in " + shown(file_.parent_path()) + ".";
            ++version_;
            return false;
        }
    }
    fs::rename(fresh, file_, ec);
    if (ec) {
        fs::remove(fresh, ec);
        message_ = "Favourites could not be saved in " + shown(file_.parent_path()) + ".";
        ++version_;
        return false;
    }
    return true;
}

}  // namespace korva::plugin::editor
