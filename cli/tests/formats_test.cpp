// The sample formats of a render, read back through libsndfile against the
// same loop written as float.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

#include "cli_fixture.hpp"

using namespace korva_cli_test;

namespace {

const std::array<const char*, 5> FILES = {"mix", "drums", "bass", "music", "voice"};

using Ints = Sound<int32_t>;

// The integer a float becomes without dither.
int32_t quantised(float x, int bits) {
    const double scale = std::ldexp(1.0, bits - 1);
    return static_cast<int32_t>(std::clamp(std::nearbyint(static_cast<double>(x) * scale), -scale, scale - 1.0));
}

class FormatsTest : public CliTest {
protected:
    fs::path render(const std::string& format, const std::vector<std::string>& more = {}) {
        const fs::path out = root_ / (format + std::to_string(renders_++));
        std::vector<std::string> args = {"render", "--sound", "cold", "--beat", "12", "--rate", "8000",
                                         "--format", format, "--out", out.string()};
        args.insert(args.end(), more.begin(), more.end());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return out;
    }
    int renders_ = 0;
};

TEST_F(FormatsTest, IntegerFormatsHoldTheFloatSamplesRoundedAndFlacEqualsWav) {
    const fs::path reference = render("wav-float");
    std::array<Wav, 5> floats;
    for (size_t f = 0; f < FILES.size(); ++f) floats[f] = read_wav(reference / (std::string(FILES[f]) + ".wav"));

    struct Case {
        const char* format;
        std::vector<std::string> more;
        const char* extension;
        int sndfile_format;
        int bits;
        bool dithered;
    };
    const std::vector<Case> cases = {
        {"wav24", {}, "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24, false},
        {"flac24", {}, "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24, false},
        {"wav16", {"--dither", "none"}, "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, false},
        {"flac16", {"--dither", "none"}, "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, false},
        {"wav16", {}, "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, true},
        {"flac16", {}, "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, true},
    };
    std::map<std::string, std::array<std::vector<int32_t>, 5>> by_depth;  // "16 dithered": the WAV's samples
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + (c.dithered ? " dithered" : ""));
        const fs::path out = render(c.format, c.more);
        const std::string depth = std::to_string(c.bits) + (c.dithered ? " dithered" : "");
        for (size_t f = 0; f < FILES.size(); ++f) {
            SCOPED_TRACE(FILES[f]);
            const Ints got = read_sound<int32_t>(out / (std::string(FILES[f]) + "." + c.extension));
            EXPECT_EQ(got.info.format, c.sndfile_format);
            EXPECT_EQ(got.info.channels, 2);
            EXPECT_EQ(got.info.samplerate, 8000);
            const std::vector<float>& x = floats[f].samples;
            ASSERT_EQ(got.samples.size(), x.size());
            size_t wrong = 0, moved = 0;
            for (size_t i = 0; i < x.size(); ++i) {
                const int32_t v = got.samples[i] >> (32 - c.bits);
                const int32_t plain = quantised(x[i], c.bits);
                if (c.dithered) {
                    // Within a step and a half of the exact value; the noise moves many samples.
                    wrong += std::abs(static_cast<double>(v) - static_cast<double>(x[i]) * 32768.0) > 1.5;
                    moved += v != plain;
                } else {
                    wrong += v != plain;
                }
            }
            EXPECT_EQ(wrong, 0u);
            if (c.dithered) {
                EXPECT_GT(moved, x.size() / 4);
            }
            // FLAC decodes to the samples of the WAV of its depth.
            auto& same = by_depth[depth][f];
            if (same.empty())
                same = got.samples;
            else
                EXPECT_TRUE(same == got.samples);
        }
    }
    // Dither is the same for the same beat every time, byte for byte, and a
    // file's noise is its own: leaving other files out does not change it.
    for (const char* format : {"wav16", "flac16"}) {
        const fs::path a = render(format), b = render(format), voice = render(format, {"--stems", "voice"});
        for (const char* f : FILES) {
            const std::string name = std::string(f) + (format[0] == 'w' ? ".wav" : ".flac");
            EXPECT_EQ(read_file(a / name), read_file(b / name)) << format << " " << name;
        }
        const std::string name = std::string("voice") + (format[0] == 'w' ? ".wav" : ".flac");
        EXPECT_EQ(read_file(voice / name), read_file(a / name)) << format;
    }
}

// A float WAV is the float samples after a fixed header: a 16-byte fmt chunk
// of IEEE float, a fact chunk with the frame count, a PAD chunk and the data.
// No PEAK chunk (it carries the time of writing), nothing else.
TEST_F(FormatsTest, FloatWavIsTheSameFileAsBeforeFormatsCame) {
    const fs::path plain = root_ / "plain";
    ASSERT_EQ(run({"render", "--sound", "cold", "--beat", "12", "--rate", "8000", "--out", plain.string()}).status, 0);
    const fs::path named = render("wav-float");
    for (const char* f : FILES) {
        SCOPED_TRACE(f);
        const std::string bytes = read_file(plain / (std::string(f) + ".wav"));
        EXPECT_EQ(bytes, read_file(named / (std::string(f) + ".wav")));
        const Wav wav = read_wav(plain / (std::string(f) + ".wav"));
        const size_t data = wav.samples.size() * 4;
        ASSERT_EQ(bytes.size(), 88 + data);
        const auto u32 = [&](size_t at) {
            uint32_t v = 0;
            std::memcpy(&v, bytes.data() + at, 4);
            return v;
        };
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(u32(4), bytes.size() - 8);
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(u32(16), 16u);
        EXPECT_EQ(bytes.substr(20, 4), std::string("\x03\x00\x02\x00", 4));  // float, stereo
        EXPECT_EQ(u32(24), 8000u);
        EXPECT_EQ(bytes.substr(36, 4), "fact");
        EXPECT_EQ(u32(44), wav.info.frames);
        EXPECT_EQ(bytes.substr(48, 4), "PAD ");
        EXPECT_EQ(u32(52), 24u);
        EXPECT_EQ(bytes.substr(80, 4), "data");
        EXPECT_EQ(u32(84), data);
        EXPECT_EQ(std::memcmp(bytes.data() + 88, wav.samples.data(), data), 0);
    }
}

}  // namespace
