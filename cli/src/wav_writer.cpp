#include "wav_writer.hpp"

#include <sndfile.h>

#include <string>

#include "usage_error.hpp"

namespace korva::cli {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, SNDFILE* file) {
    throw WriteError("cannot write \"" + path.string() + "\": " + sf_strerror(file));
}

}  // namespace

WavWriter::WavWriter(const std::filesystem::path& path, int channels, uint32_t rate)
    : path_(path), channels_(channels) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_) fail(path_, nullptr);
    // The peak chunk carries the time of writing: without it the same beat
    // gives the same file, byte for byte, every time.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

WavWriter::~WavWriter() {
    if (file_) sf_close(file_);
}

void WavWriter::write(std::span<const float> interleaved) {
    const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<size_t>(channels_));
    if (sf_writef_float(file_, interleaved.data(), frames) != frames) fail(path_, file_);
}

void WavWriter::close() {
    // sf_close flushes the buffered data and the header; report what it says.
    SNDFILE* file = file_;
    file_ = nullptr;
    if (sf_close(file) != 0) fail(path_, nullptr);
}

void write_wav(const std::filesystem::path& path, std::span<const float> interleaved, int channels, uint32_t rate) {
    WavWriter wav(path, channels, rate);
    wav.write(interleaved);
    wav.close();
}

}  // namespace korva::cli
