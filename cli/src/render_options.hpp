#pragma once
// The render command's options: the texts as typed, and their checked values.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korva::cli {

struct RenderArgs {
    std::string sound = "soul";
    std::string beat = "1";
    std::optional<std::string> tempo;
    std::string rate = "48000";
    std::optional<std::string> out;
    bool raw = false;
    bool no_finish = false;
    bool json = false;
    bool midi = false;
};

struct RenderOptions {
    size_t style = 0;
    uint32_t beat = 1;
    std::optional<float> tempo;  // absent: the style's own tempo
    uint32_t rate = 48000;
    std::filesystem::path out;
    bool raw = false;
    bool finish = true;
    bool json = false;
    bool midi = false;  // also beat.mid
};

// Checks every option; throws UsageError naming the first bad one.
RenderOptions check_render_args(const RenderArgs& args);

// Where a render goes without --out: ./<style id>-<beat>.
std::filesystem::path default_out_dir(size_t style, uint32_t beat);

}  // namespace korva::cli
