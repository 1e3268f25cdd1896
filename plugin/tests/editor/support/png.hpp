#pragma once
// Writes an editor picture (0xAARRGGBB rows) as a PNG file.
#include <cstdint>
#include <string>

namespace korva::plugin::editor::testing {

bool write_png(const std::string& file, const uint32_t* pixels, int width, int height);

}  // namespace korva::plugin::editor::testing
