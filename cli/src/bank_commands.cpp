#include "bank_commands.hpp"

#include <cstdio>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "korva/bank.hpp"
#include "shown_text.hpp"
#include "staged_folder.hpp"
#include "stop_signals.hpp"
#include "wav_writer.hpp"

namespace korva::cli {

namespace {

// Entry numbers padded to one width so the exported files sort in bank order.
int number_width(size_t count) { return count < 100 ? 2 : static_cast<int>(std::to_string(count).size()); }

// Bank names are plain words, but keep a file name safe whatever they hold.
std::string file_safe(const std::string& name) {
    std::string safe = name;
    for (char& c : safe) {
        // The ranges are spelled out, so the result does not depend on the locale; "a b/c" becomes
        // "a_b_c".
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.';
        if (!plain) c = '_';
    }
    return safe;
}

std::string export_name(const Recording& sound, size_t number, int width) {
    char text[64];
    std::snprintf(text, sizeof text, "%0*zu-", width, number);
    char pitch[32];
    std::snprintf(pitch, sizeof pitch, "-%.2f.wav", static_cast<double>(sound.pitch));
    return text + file_safe(sound.name) + pitch;
}

}  // namespace

void run_bank_list(const Bank& bank, std::ostream& out) {
    out << "line  name    pitch        offset    length  seconds\n";
    for (size_t i = 0; i < bank.sounds.size(); ++i) {
        const Recording& s = bank.sounds[i];
        char line[256];
        std::snprintf(line, sizeof line, "%4zu  %-6s  %7.4f  %12llu  %8llu  %7.3f\n", i + 1,
                      s.name.c_str(), static_cast<double>(s.pitch), static_cast<unsigned long long>(s.offset),
                      static_cast<unsigned long long>(s.length), static_cast<double>(s.length) / bank.rate);
        out << line;
    }
    out << bank.sounds.size() << " sounds, " << bank.samples.size() << " samples at " << bank.rate << " Hz\n";
}

void run_bank_export(const Bank& bank, const std::filesystem::path& dir, std::ostream& out) {
    const int width = number_width(bank.sounds.size());
    std::vector<std::string> names;
    for (size_t i = 0; i < bank.sounds.size(); ++i) names.push_back(export_name(bank.sounds[i], i + 1, width));

    const Destination dest = DestinationCheck(names).check(dir);
    stop_point();
    MadeFolders made;
    made.make(dest.staging_parent);
    remove_dead_staging(dest.staging_parent);
    StagedFolder folder(dest, names);
    const auto rate = static_cast<uint32_t>(bank.rate);
    for (size_t i = 0; i < bank.sounds.size(); ++i) {
        const Recording& s = bank.sounds[i];
        const std::span<const float> samples(bank.samples.data() + s.offset, s.length);
        OutputFile file = folder.create(names[i]);
        write_wav(file, samples, 1, rate);
    }
    stop_point();
    folder.commit();
    out << bank.sounds.size() << " sounds written to " << escaped(folder.dir().string()) << '\n';
    out.flush();
    if (const int signal = stop_signal()) {
        Stopped stopped(signal);
        stopped.written = "the sounds were written";
        throw stopped;
    }
}

}  // namespace korva::cli
