#pragma once
// The sample formats a loop's files are written in, and how float samples
// become integers: scaled, optionally dithered, rounded and clipped.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korva::cli {

enum class SampleFormat : uint8_t { wav_float, wav24, wav16, flac24, flac16 };

struct FormatRow {
    SampleFormat format;
    std::string_view name;       // as --format takes it
    std::string_view extension;  // "wav", "flac"
    int bits;                    // 0: 32-bit float
    int sndfile_format;          // libsndfile's major | subtype
};

// One row per format; the first is the default.
extern const std::array<FormatRow, 5> FORMATS;

const FormatRow& format_row(SampleFormat format);
// A --format name; throws UsageError listing the names.
SampleFormat parse_format(const std::string& text);
// --dither: true for "triangular", false for "none"; throws UsageError.
bool parse_dither(const std::string& text);

// Triangular noise of one step peak (the difference of two uniform draws),
// the same sequence for the same seed everywhere.
class DitherNoise {
public:
    explicit DitherNoise(uint64_t seed) : state_(seed) {}
    // A value in (-1, 1), in steps of the quantiser.
    double next();

private:
    uint64_t state_;
};

// The seed of one file's dither: the loop's style, beat, tempo (as rendered)
// and rate, and the file's place among the loop's files, so that no two
// files of a loop share their noise.
uint64_t dither_seed(uint64_t style, uint32_t beat, float tempo, uint32_t rate, uint32_t file);

// How a file's samples are stored: the format and, for a 16-bit one, the
// dither's seed when dithered.
struct Encoding {
    SampleFormat format = SampleFormat::wav_float;
    bool dither = false;
    uint64_t seed = 0;
};

// Each float times 2^(bits-1), plus the noise when given, rounded to nearest
// with ties to even and clipped to the integer range; written left-aligned in
// 32 bits, as libsndfile takes integers of any width.
void to_integers(std::span<const float> in, int bits, DitherNoise* noise, std::span<int32_t> out);

}  // namespace korva::cli
