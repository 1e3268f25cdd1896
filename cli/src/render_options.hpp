#pragma once
// The render command's options: the texts as typed, and their checked values.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "korva/harmony.hpp"
#include "sample_format.hpp"

namespace korva::cli {

struct RenderArgs {
    std::string style = "soul";  // --sound
    std::string beat = "1";
    std::optional<std::string> tempo;
    std::optional<std::string> key;
    std::string rate = "48000";
    std::optional<std::string> out;
    std::optional<std::string> jobs;
    std::optional<std::string> format;
    std::optional<std::string> dither;
    std::optional<std::string> name;
    std::optional<std::string> stems;
    bool flat = false;
    bool resume = false;
    bool raw = false;
    bool no_finish = false;
    bool json = false;
    bool midi = false;
};

// One loop of a render command and the folder it goes to.
struct RenderItem {
    size_t style = 0;
    uint32_t beat = 1;
    std::filesystem::path out;
    std::string name;  // the loop's name in a list: its folder's, or with --flat its files' first part
};

// The files a render writes besides beat.mid: mix first, then the stems in
// their order (Drums, Bass, Music, Voice), as bits 0 to 4.
inline constexpr uint8_t ALL_FILES = 0x1F;

struct RenderOptions {
    size_t style = 0;
    uint32_t beat = 1;
    std::optional<float> tempo;  // absent: the style's own tempo
    std::optional<MinorKey> key;  // absent: each beat's own key
    uint32_t rate = 48000;
    SampleFormat format = SampleFormat::wav_float;
    bool dither = true;  // 16-bit formats only
    uint8_t files = ALL_FILES;  // --stems
    bool flat = false;          // a list's files side by side in `out`, named "<name> - <stem>.<ext>"
    bool resume = false;        // skip the loops the index shows complete
    std::filesystem::path out;
    bool raw = false;
    bool finish = true;
    bool json = false;
    bool midi = false;  // also beat.mid
    // Every loop to render, styles outer and beats inner, in the order given.
    // A single one goes to `out`; with more (or with --name or --flat) the
    // render is a list, and each goes to its own folder <out>/<name> (out
    // defaults to the working folder), every name different.
    std::vector<RenderItem> items;
    bool list = false;
    uint32_t jobs = 0;  // 0: one per core
};

// --key: a minor key as "A minor", "Am" or "A" (any of the seven letters with
// an optional # or b), in any case, spaces around it and before "minor" or "m"
// allowed; or "auto" for the beat's own key (nothing). Throws UsageError.
std::optional<MinorKey> parse_key(const std::string& text);

// --stems: a comma list of mix, drums, bass, music and voice, as bits of
// RenderOptions::files. Throws UsageError.
uint8_t parse_stems(const std::string& text);

// Checks every option; throws UsageError naming the first bad one.
RenderOptions check_render_args(const RenderArgs& args);

// Where a render goes without --out: ./<style id>-<beat>.
std::filesystem::path default_out_dir(size_t style, uint32_t beat);

}  // namespace korva::cli
