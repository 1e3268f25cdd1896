// The drag cache's files against korva-lu's own, byte for byte; its trimming;
// and a full disk.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drag_cache.hpp"
#include "korva/harmony.hpp"
#include "korva/mix.hpp"
#include "korva/styles.hpp"
#include "korva/subnormal.hpp"

namespace fs = std::filesystem;
using namespace korva;
using namespace korva::plugin;
using editor::DragItem;
using editor::DragOrder;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The floats of a WAV file's data chunk, and the bytes before them.
struct Wav {
    std::string header;
    std::vector<float> data;
};
Wav read_wav(const fs::path& path) {
    const std::string bytes = read_file(path);
    Wav wav;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            wav.header = bytes.substr(0, at + 8);
            wav.data.resize(size / 4);
            std::memcpy(wav.data.data(), bytes.data() + at + 8, wav.data.size() * 4);
            return wav;
        }
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << path << " has no data chunk";
    return wav;
}

class DragCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        root_ = fs::temp_directory_path() / ("korva-drag-test-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // korva-lu render --midi for the loop, into root/cli-<n>.
    fs::path render_with_cli(const LoopKey& key) {
        const fs::path out = root_ / ("cli-" + std::to_string(++renders_));
        std::string command = std::string(KORVA_LU_PATH) + " render --midi --sound " +
                              std::string(STYLES[key.style].text_id) + " --beat " + std::to_string(key.beat) +
                              " --rate " + std::to_string(static_cast<uint32_t>(key.sample_rate)) + " --out " +
                              out.string() + " > /dev/null";
        if (key.tempo > 0.0f) command += " --tempo " + std::to_string(key.tempo);
        if (key.key > 0) command += " --key '" + key_name(MinorKey{static_cast<uint8_t>(key.key - 1)}) + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out;
    }

    static DragOrder order_for(const LoopKey& key, DragItem item, std::array<float, STEM_COUNT> gains = {1, 1, 1, 1}) {
        DragOrder order;
        order.key = key;
        order.item = item;
        order.gains = gains;
        order.tempo = 100.0f;  // names only
        order.key_text = "A minor";
        return order;
    }

    fs::path root_;
    int renders_ = 0;
};

struct LoopCase {
    LoopKey key;
    std::array<float, STEM_COUNT> gains;
};

// Each handle's files equal what korva-lu writes for the loop: at 0 dB the
// very files; at other levels the same header with each stem's values times
// its gain, as played.
TEST_F(DragCacheTest, FilesAreTheRenderersOwn) {
    const LoopCase cases[] = {
        {{0, 1, 0.0f, 8000.0f}, {1, 1, 1, 1}},
        {{3, 2, 103.0f, 8000.0f}, {1, 1, 1, 1}},
        {{5, 77, 0.0f, 11025.0f}, {0.5f, 1.0f, 0.25f, 1.0f}},
        {{6, 9999, 71.5f, 8000.0f}, {1.0f, 1.0f, 1.0f, 0.0f}},
        {{1, 40, 0.0f, 8000.0f, 7}, {1, 1, 1, 1}},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(std::string(STYLES[c.key.style].text_id) + " " + std::to_string(c.key.beat));
        const fs::path cli = render_with_cli(c.key);
        std::shared_ptr<drag::RenderedDragLoop> kept;
        const auto files = [&](DragItem item) {
            return drag::write_drag_files(order_for(c.key, item, c.gains), root_ / "cache", {}, kept);
        };

        const auto midi = files(DragItem::midi);
        ASSERT_EQ(midi.size(), 1u);
        EXPECT_TRUE(read_file(midi[0]) == read_file(cli / "beat.mid")) << midi[0];

        const char* stem_files[] = {"drums.wav", "bass.wav", "music.wav", "voice.wav"};
        std::array<std::vector<float>, STEM_COUNT> played;
        const auto stems = files(DragItem::stems);
        ASSERT_EQ(stems.size(), STEM_COUNT);
        for (size_t s = 0; s < STEM_COUNT; ++s) {
            const auto one = files(static_cast<DragItem>(static_cast<size_t>(DragItem::drums) + s));
            ASSERT_EQ(one.size(), 1u);
            EXPECT_EQ(one[0], stems[s]);
            const Wav cli_wav = read_wav(cli / stem_files[s]);
            for (float v : cli_wav.data) played[s].push_back(flush_subnormal(v * c.gains[s]));
            if (c.gains[s] == 1.0f) {
                EXPECT_TRUE(read_file(stems[s]) == read_file(cli / stem_files[s])) << stems[s];
                EXPECT_EQ(fs::path(stems[s]).filename().string().find(" dB"), std::string::npos);
            } else {
                const Wav drag_wav = read_wav(stems[s]);
                EXPECT_TRUE(drag_wav.header == cli_wav.header) << stems[s];
                EXPECT_TRUE(drag_wav.data == played[s]) << stems[s];
                EXPECT_NE(fs::path(stems[s]).filename().string().find(" dB.wav"), std::string::npos) << stems[s];
            }
        }

        const auto mix = files(DragItem::audio);
        ASSERT_EQ(mix.size(), 1u);
        if (c.gains == std::array<float, STEM_COUNT>{1, 1, 1, 1}) {
            EXPECT_TRUE(read_file(mix[0]) == read_file(cli / "mix.wav")) << mix[0];
        } else {
            const Wav drag_wav = read_wav(mix[0]);
            EXPECT_TRUE(drag_wav.header == read_wav(cli / "mix.wav").header) << mix[0];
            ASSERT_EQ(drag_wav.data.size(), played[0].size());
            size_t wrong = 0;
            for (size_t i = 0; i < played[0].size(); ++i)
                wrong += drag_wav.data[i] != flush_subnormal(mix_sum(played[0][i], played[1][i], played[2][i], played[3][i]));
            EXPECT_EQ(wrong, 0u);
            EXPECT_NE(fs::path(mix[0]).filename().string().find("Mix ("), std::string::npos) << mix[0];
        }
        // Nothing but the files under their names.
        for (const auto& entry : fs::directory_iterator(fs::path(midi[0]).parent_path()))
            EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
    }
}

// The names say what the files are; a tempo only in the folder when the
// host gave one.
TEST(DragNames, SayWhatTheFileCarries) {
    DragOrder order;
    order.key = {3, 2, 0.0f, 48000.0f};
    order.tempo = 103.0f;
    order.key_text = "F minor";
    order.item = DragItem::drums;
    EXPECT_EQ(editor::drag_file_names(order), std::vector<std::string>{"Cold 808 2 - 103 bpm F minor - Drums.wav"});
    EXPECT_EQ(editor::drag_label(order), "Cold 808 2 · 103 bpm · F minor · Drums");
    order.item = DragItem::midi;
    EXPECT_EQ(editor::drag_label(order), "Cold 808 2 · 103 bpm · F minor · MIDI");
    EXPECT_EQ(editor::drag_file_names(order), std::vector<std::string>{"Cold 808 2 - 103 bpm F minor - MIDI.mid"});
    order.gains = {0.5f, 1.0f, 1.0f, 1.0f};
    order.item = DragItem::audio;
    EXPECT_EQ(editor::drag_file_names(order), std::vector<std::string>{"Cold 808 2 - 103 bpm F minor - Mix (Drums -6.0 dB).wav"});
    order.item = DragItem::drums;
    EXPECT_EQ(editor::drag_file_names(order), std::vector<std::string>{"Cold 808 2 - 103 bpm F minor - Drums -6.0 dB.wav"});
    EXPECT_EQ(editor::drag_loop_folder(order.key), "cold-2-48000Hz");
    EXPECT_EQ(editor::drag_loop_folder({3, 2, 103.5f, 44100.0f, 6}), "cold-2-103.5bpm-key6-44100Hz");
}

// The cache keeps the newest loops within its limits, always the one just
// written, and never touches what is not its own.
TEST_F(DragCacheTest, TrimsToTheNewestLoops) {
    const fs::path cache = root_ / "cache";
    fs::create_directories(cache / "notes");
    std::shared_ptr<drag::RenderedDragLoop> kept;
    std::vector<std::string> folders;
    for (uint32_t beat = 1; beat <= 4; ++beat) {
        const auto paths = drag::write_drag_files(order_for({0, beat, 0.0f, 8000.0f}, DragItem::midi), cache,
                                                  {.loops = 3, .bytes = 1'000'000'000}, kept);
        folders.push_back(fs::path(paths[0]).parent_path().filename().string());
    }
    EXPECT_FALSE(fs::exists(cache / folders[0]));
    for (size_t i = 1; i < 4; ++i) EXPECT_TRUE(fs::exists(cache / folders[i])) << folders[i];
    EXPECT_TRUE(fs::exists(cache / "notes"));

    // A byte limit below one loop's files keeps just the loop in hand.
    const auto audio = drag::write_drag_files(order_for({0, 4, 0.0f, 8000.0f}, DragItem::audio), cache,
                                              {.loops = 20, .bytes = 1000}, kept);
    EXPECT_TRUE(fs::exists(audio[0]));
    for (size_t i = 1; i < 3; ++i) EXPECT_FALSE(fs::exists(cache / folders[i])) << folders[i];
}

// A disk that cannot take the files: a message, and no file under any name.
// A small tmpfs where one can be mounted (the space is checked before
// writing), and a write that fails part way (a file size limit).
TEST_F(DragCacheTest, FullDiskGivesAMessageAndNoFile) {
    const DragOrder order = order_for({0, 1, 0.0f, 8000.0f}, DragItem::stems);
    const fs::path small = root_ / "small";
    fs::create_directories(small);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 77: no tmpfs here. 0: refused with a message, nothing left.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
            ::_exit(77);
        std::shared_ptr<drag::RenderedDragLoop> kept;
        try {
            drag::write_drag_files(order, small / "cache", {}, kept);
        } catch (const std::runtime_error& e) {
            const bool says = std::string(e.what()).find("disk space") != std::string::npos;
            size_t files = 0;
            for (const auto& entry : fs::recursive_directory_iterator(small)) files += entry.is_regular_file();
            ::_exit(says && files == 0 ? 0 : 1);
        }
        ::_exit(2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) != 77) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << "tmpfs case";
    }

    // A write that fails in the middle of a file.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    limited.rlim_cur = 100'000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::shared_ptr<drag::RenderedDragLoop> kept;
    std::string message;
    try {
        drag::write_drag_files(order, root_ / "cache", {}, kept);
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_NE(message.find("Drag files not written: "), std::string::npos) << message;
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "cache"))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

}  // namespace
