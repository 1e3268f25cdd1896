#pragma once
// The render command's options: the texts as typed, and their checked values.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harmony.hpp"
#include "sample_format.hpp"

namespace korva::cli {

struct RenderArgs {
    std::string sound = "soul";
    std::string beat = "1";
    std::optional<std::string> tempo;
    std::optional<std::string> key;
    std::string rate = "48000";
    std::optional<std::string> out;
    std::optional<std::string> jobs;
    std::optional<std::string> format;
    std::optional<std::string> dither;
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
};

struct RenderOptions {
    size_t style = 0;
    uint32_t beat = 1;
    std::optional<float> tempo;  // absent: the style's own tempo
    std::optional<MinorKey> key;  // absent: each beat's own key
    uint32_t rate = 48000;
    SampleFormat format = SampleFormat::wav_float;
    bool dither = true;  // 16-bit formats only
    std::filesystem::path out;
    bool raw = false;
    bool finish = true;
    bool json = false;
    bool midi = false;  // also beat.mid
    // Every loop to render, sounds outer and beats inner, in the order given.
    // A single one goes to `out`; with more, each goes to its own folder
    // <out>/<style id>-<beat> (out defaults to the working folder).
    std::vector<RenderItem> items;
    uint32_t jobs = 0;  // 0: one per core
};

// --key: a minor key as "A minor", "Am" or "A" (any of the seven letters with
// an optional # or b), in any case, spaces around it and before "minor" or "m"
// allowed; or "auto" for the beat's own key (nothing). Throws UsageError.
std::optional<MinorKey> parse_key(const std::string& text);

// Checks every option; throws UsageError naming the first bad one.
RenderOptions check_render_args(const RenderArgs& args);

// Where a render goes without --out: ./<style id>-<beat>.
std::filesystem::path default_out_dir(size_t style, uint32_t beat);

}  // namespace korva::cli
