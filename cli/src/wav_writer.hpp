#pragma once
// 32-bit float WAV files, written through libsndfile.
#include <cstdint>
#include <filesystem>
#include <span>

typedef struct sf_private_tag SNDFILE;

namespace korva::cli {

class WavWriter {
public:
    // Opens `path` for a float WAV file; throws WriteError if it can't.
    WavWriter(const std::filesystem::path& path, int channels, uint32_t rate);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends interleaved frames (channels values each).
    void write(std::span<const float> interleaved);
    // Finishes the file; throws WriteError if the data did not all reach it.
    void close();

private:
    std::filesystem::path path_;
    int channels_;
    SNDFILE* file_ = nullptr;
};

// A whole file in one call.
void write_wav(const std::filesystem::path& path, std::span<const float> interleaved, int channels, uint32_t rate);

}  // namespace korva::cli
