// The renderer's float WAV and beat.mid against the files libsndfile and
// libsmf make of the same loops, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <smf.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "float_wav.hpp"
#include "korva/bank.hpp"
#include "korva/generator.hpp"
#include "korva/mix.hpp"
#include "korva/subnormal.hpp"
#include "midi_file.hpp"
#include "mix_writer.hpp"
#include "smf_bytes.hpp"
#include "wav_writer.hpp"

namespace fs = std::filesystem;
using namespace korva;
using namespace korva::cli;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Where two files first differ (a whole file in a failure message would be
// megabytes); npos when they are the same.
size_t first_difference(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return i;
    return a.size() == b.size() ? std::string::npos : n;
}

struct Folder {
    fs::path path;
    Folder() {
        std::string name = (fs::temp_directory_path() / "korva-loop-bytes-XXXXXX").string();
        path = ::mkdtemp(name.data());
    }
    ~Folder() { fs::remove_all(path); }
};

OutputFile open_out(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string());
    return OutputFile(UniqueFd(fd), path);
}

// The float WAV as libsndfile writes it, the peak chunk off.
std::string library_wav(const fs::path& path, std::span<const float> interleaved, uint32_t rate) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* sound = sf_open(path.c_str(), SFM_WRITE, &info);
    if (sound == nullptr) throw std::runtime_error("libsndfile cannot open " + path.string());
    sf_command(sound, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const auto frames = static_cast<sf_count_t>(interleaved.size() / 2);
    const bool whole = sf_writef_float(sound, interleaved.data(), frames) == frames;
    if (sf_close(sound) != 0 || !whole) throw std::runtime_error("libsndfile cannot write " + path.string());
    return read_file(path);
}

// beat.mid's tracks as libsmf saves them.
std::string library_midi(const fs::path& path, const std::vector<MidiTrack>& tracks) {
    std::unique_ptr<smf_t, decltype(&smf_delete)> smf(smf_new(), &smf_delete);
    if (smf_set_ppqn(smf.get(), static_cast<int>(TICKS_PER_QUARTER)) != 0 || smf_set_format(smf.get(), 1) != 0)
        throw std::runtime_error("libsmf cannot start a file");
    for (const MidiTrack& t : tracks) {
        smf_track_t* track = smf_track_new();
        smf_add_track(smf.get(), track);
        smf_track_add_event_pulses(track, smf_event_new_textual(0x03, t.name.c_str()), 0);
        for (const MidiEvent& e : t.events) {
            std::vector<uint8_t> data(e.bytes);
            smf_track_add_event_pulses(track, smf_event_new_from_pointer(data.data(), static_cast<int>(data.size())),
                                       static_cast<int>(e.tick));
        }
        if (smf_track_add_eot_pulses(track, static_cast<int>(LOOP_TICKS)) != 0)
            throw std::runtime_error("libsmf cannot end a track");
    }
    if (smf_save(smf.get(), path.c_str()) != 0) throw std::runtime_error("libsmf cannot save " + path.string());
    return read_file(path);
}

std::string own_wav(std::span<const float> interleaved, uint32_t rate) {
    const auto header = float_wav_header(2, rate, interleaved.size() / 2);
    const auto data = float_wav_bytes(interleaved);
    return std::string(header.begin(), header.end()) + std::string(data.begin(), data.end());
}

struct Case {
    uint64_t style;
    uint32_t beat;
    std::optional<float> tempo;
    float rate;
    std::optional<uint8_t> key;
    float gain;  // of the Drums stem, as a level other than 0 dB plays it
};

class LoopBytes : public testing::TestWithParam<Case> {};

TEST_P(LoopBytes, SameBytesAsTheLibraries) {
    const Case c = GetParam();
    std::optional<MinorKey> key;
    if (c.key) key = MinorKey{*c.key};
    RenderedLoop loop = make(builtin_bank(), c.style, c.beat, c.tempo, c.rate, key, Finish::yes, Notes::yes);
    scale_to_mix_peak(loop.stems);
    for (float& v : loop.stems[DRUMS]) v = flush_subnormal(v * c.gain);
    const auto rate = static_cast<uint32_t>(c.rate);
    Folder folder;

    for (size_t s = 0; s < STEM_COUNT; ++s) {
        const fs::path path = folder.path / ("stem" + std::to_string(s) + ".wav");
        OutputFile out = open_out(path);
        write_wav(out, loop.stems[s], 2, rate);
        const std::string library = library_wav(folder.path / "library.wav", loop.stems[s], rate);
        EXPECT_EQ(first_difference(read_file(path), library), std::string::npos) << "stem " << s;
        EXPECT_EQ(first_difference(own_wav(loop.stems[s], rate), library), std::string::npos) << "stem " << s;
    }
    const fs::path mix_path = folder.path / "mix.wav";
    OutputFile mix_out = open_out(mix_path);
    write_mix(mix_out, loop.stems, rate);
    std::vector<float> mix(loop.stems[DRUMS].size());
    for (size_t k = 0; k < mix.size(); ++k)
        mix[k] = flush_subnormal(mix_sum(loop.stems[DRUMS][k], loop.stems[BASS][k], loop.stems[MUSIC][k], loop.stems[VOICE][k]));
    EXPECT_EQ(first_difference(read_file(mix_path), library_wav(folder.path / "library.wav", mix, rate)),
              std::string::npos);

    const fs::path midi_path = folder.path / "beat.mid";
    write_midi(midi_path, loop, c.rate, "Cold 808 2");
    const std::string library = library_midi(folder.path / "library.mid", midi_tracks(loop, c.rate, "Cold 808 2"));
    EXPECT_EQ(first_difference(read_file(midi_path), library), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Loops, LoopBytes,
                         testing::Values(Case{0, 2, std::nullopt, 48000.0f, std::nullopt, 1.0f},
                                         Case{1, 77, 120.0f, 44100.0f, std::nullopt, 0.5f},
                                         Case{3, 9999, 87.5f, 22050.0f, uint8_t{5}, 0.25118864f},
                                         Case{5, 1, std::nullopt, 8000.0f, std::nullopt, 0.0f},
                                         Case{6, 412, 174.0f, 96000.0f, uint8_t{0}, 1.9952623f}),
                         [](const testing::TestParamInfo<Case>& info) {
                             return "style" + std::to_string(info.param.style) + "_beat" + std::to_string(info.param.beat);
                         });

// An empty file and a long name: the sizes and lengths the writers count.
TEST(LoopBytes, EmptyWavAndLongTrackName) {
    Folder folder;
    const fs::path path = folder.path / "empty.wav";
    OutputFile out = open_out(path);
    write_wav(out, {}, 2, 44100);
    EXPECT_EQ(first_difference(read_file(path), library_wav(folder.path / "library.wav", {}, 44100)),
              std::string::npos);

    RenderedLoop loop = make(builtin_bank(), 2, 5, std::nullopt, 8000.0f, Finish::no, Notes::yes);
    // Its length takes two bytes (libsmf refuses a text longer than 128).
    const std::string title(128, 'x');
    const fs::path midi_path = folder.path / "long.mid";
    write_midi(midi_path, loop, 8000.0f, title);
    const std::string library = library_midi(folder.path / "library.mid", midi_tracks(loop, 8000.0f, title));
    EXPECT_EQ(first_difference(read_file(midi_path), library), std::string::npos);
}

}  // namespace
