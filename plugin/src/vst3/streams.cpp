/*
 * Moves whole texts through a host stream in chunks, looping because a single call may transfer
 * fewer bytes than asked. The counts the stream reports are checked before they are used.
 */
#include "streams.hpp"

#include <algorithm>

namespace korva::vst3 {

std::optional<std::string> read_to_end(Steinberg::IBStream* stream) {
    if (stream == nullptr) return std::nullopt;
    std::string bytes;
    char chunk[4096];
    for (;;) {
        Steinberg::int32 got = 0;
        const Steinberg::tresult r = stream->read(chunk, static_cast<Steinberg::int32>(sizeof chunk), &got);
        // Checked before the append, since a count outside the chunk would read beyond its bytes.
        if (got < 0 || got > static_cast<Steinberg::int32>(sizeof chunk)) return std::nullopt;
        bytes.append(chunk, static_cast<size_t>(got));
        // Tested after each chunk, so an endless stream is given up at most one chunk past the
        // limit.
        if (bytes.size() > MAX_STATE_BYTES) return std::nullopt;
        // Streams differ at the end: some answer kResultOk with nothing read,
        // others kResultFalse, possibly together with the last bytes.
        if (got == 0) break;
        if (r != Steinberg::kResultOk) {
            if (r == Steinberg::kResultFalse) break;
            return std::nullopt;
        }
    }
    return bytes;
}

bool write_all(Steinberg::IBStream* stream, std::string_view bytes) {
    if (stream == nullptr) return false;
    while (!bytes.empty()) {
        Steinberg::int32 wrote = 0;
        // Pieces of at most 65536 bytes keep the size within int32 for a text of any length.
        const auto n = static_cast<Steinberg::int32>(std::min<size_t>(bytes.size(), 1 << 16));
        const Steinberg::tresult r = stream->write(const_cast<char*>(bytes.data()), n, &wrote);
        // A count of zero also fails, because otherwise the loop would never advance.
        if (r != Steinberg::kResultOk || wrote <= 0 || wrote > n) return false;
        bytes.remove_prefix(static_cast<size_t>(wrote));
    }
    return true;
}

}  // namespace korva::vst3
