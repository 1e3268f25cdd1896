#pragma once
// Sound files (32-bit float WAV unless an encoding says otherwise) in a file
// the program has made (see OutputFile): the float WAV by the project's own
// writer (float_wav), the integer WAV and FLAC through libsndfile.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sample_format.hpp"
#include "staged_folder.hpp"

typedef struct sf_private_tag SNDFILE;

namespace korva::cli {

class WavWriter {
public:
    // Starts a file in `file`; throws WriteError if it can't.
    WavWriter(OutputFile& file, int channels, uint32_t rate, const Encoding& encoding = {});
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends interleaved frames (channels values each).
    void write(std::span<const float> interleaved);
    // Finishes the file; throws WriteError if the data did not all reach it.
    void close();

private:
    OutputFile& file_;
    int channels_;
    int bits_;  // 0: float
    DitherNoise noise_;
    bool dither_;
    std::vector<int32_t> integers_;
    uint32_t rate_;
    uint64_t values_ = 0;  // float samples written
    SNDFILE* sound_ = nullptr;
};

// What runs between two blocks of a file: by default the run's stop point.
using BetweenBlocks = std::function<void()>;

// A whole file, a block at a time with a stop point between blocks.
void write_wav(OutputFile& file, std::span<const float> interleaved, int channels, uint32_t rate,
               const Encoding& encoding = {}, const BetweenBlocks& between = {});

}  // namespace korva::cli
