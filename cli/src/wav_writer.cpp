#include "wav_writer.hpp"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "float_wav.hpp"
#include "stop_signals.hpp"
#include "usage_error.hpp"

namespace korva::cli {

namespace {

// libsndfile's text for a failed write call, "System error : No space left
// on device.", as the bare reason.
std::string reason(SNDFILE* sound) {
    std::string text = sf_strerror(sound);
    constexpr std::string_view SYSTEM = "System error : ";
    if (text.compare(0, SYSTEM.size(), SYSTEM) == 0) text.erase(0, SYSTEM.size());
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

[[noreturn]] void fail(const OutputFile& file, SNDFILE* sound) {
    throw WriteError("cannot write \"" + file.shown().string() + "\": " + reason(sound));
}

[[noreturn]] void fail_errno(const OutputFile& file) {
    throw WriteError("cannot write \"" + file.shown().string() + "\": " + std::strerror(errno));
}

// All of `bytes` at `offset`.
void put(const OutputFile& file, std::span<const uint8_t> bytes, uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t done = ::pwrite(file.fd(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = EIO;
            fail_errno(file);
        }
        bytes = bytes.subspan(static_cast<size_t>(done));
        offset += static_cast<uint64_t>(done);
    }
}

}  // namespace

WavWriter::WavWriter(OutputFile& file, int channels, uint32_t rate, const Encoding& encoding)
    : file_(file),
      channels_(channels),
      bits_(format_row(encoding.format).bits),
      noise_(encoding.seed),
      dither_(encoding.dither && bits_ == 16),
      rate_(rate) {
    if (bits_ == 0) {
        // The float WAV is the project's own writer's; the header is made
        // again with the frame count when the file is closed.
        put(file_, float_wav_header(channels_, rate_, 0), 0);
        return;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    info.format = format_row(encoding.format).sndfile_format;
    // The descriptor stays the file's own: it is flushed and closed by finish().
    sound_ = sf_open_fd(file.fd(), SFM_WRITE, &info, SF_FALSE);
    if (!sound_) fail(file_, nullptr);
    // The peak chunk carries the time of writing: without it the same beat
    // gives the same file, byte for byte, every time.
    sf_command(sound_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

WavWriter::~WavWriter() {
    if (sound_) sf_close(sound_);
}

void WavWriter::write(std::span<const float> interleaved) {
    const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<size_t>(channels_));
    if (bits_ == 0) {
        put(file_, float_wav_bytes(interleaved), FLOAT_WAV_HEADER + 4 * values_);
        values_ += interleaved.size();
        return;
    }
    // Integers are made here, not by libsndfile, so that rounding, clipping
    // and dither are the same whatever its version does.
    integers_.resize(interleaved.size());
    to_integers(interleaved, bits_, dither_ ? &noise_ : nullptr, integers_);
    if (sf_writef_int(sound_, integers_.data(), frames) != frames) fail(file_, sound_);
}

void WavWriter::close() {
    if (bits_ == 0) {
        put(file_, float_wav_header(channels_, rate_, values_ / static_cast<uint64_t>(channels_)), 0);
        file_.finish();
        return;
    }
    // sf_close writes the buffered data and the header; report what it says.
    SNDFILE* sound = sound_;
    sound_ = nullptr;
    if (sf_close(sound) != 0) fail(file_, nullptr);
    file_.finish();
}

void write_wav(OutputFile& file, std::span<const float> interleaved, int channels, uint32_t rate,
               const Encoding& encoding, const BetweenBlocks& between) {
    const size_t block = static_cast<size_t>(channels) << 18;
    WavWriter wav(file, channels, rate, encoding);
    for (size_t start = 0; start < interleaved.size(); start += block) {
        if (between)
            between();
        else
            stop_point();
        wav.write(interleaved.subspan(start, std::min(block, interleaved.size() - start)));
    }
    wav.close();
}

}  // namespace korva::cli
