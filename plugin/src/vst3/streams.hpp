#pragma once
// Whole-text reads and writes on a host's byte stream.
#include <optional>
#include <string>
#include <string_view>

#include "pluginterfaces/base/ibstream.h"

namespace korva::vst3 {

// A saved state is a short text; anything longer than this is no state of ours.
inline constexpr size_t MAX_STATE_BYTES = 1 << 20;

// Reads from the current position to the end of the stream, accepting short
// reads; none on a null stream, a read error before the end, or more than
// MAX_STATE_BYTES.
std::optional<std::string> read_to_end(Steinberg::IBStream* stream);

// Writes all of `bytes`, continuing after short writes; false if the stream
// stops taking them.
bool write_all(Steinberg::IBStream* stream, std::string_view bytes);

}  // namespace korva::vst3
