// Runs the built korva-lu program from a fresh, empty folder per test.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace fs = std::filesystem;

namespace korva_cli_test {

struct Outcome {
    int status = -1;
    std::string out, err;
};

inline std::string shell_quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh, empty folder per test, removed afterwards.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        root_ = fs::temp_directory_path() / ("korva-cli-test-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "cwd");
        fs::create_directories(root_ / "capture");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Runs korva-lu with `args` from an empty working folder, through
    // `wrapper` if given (a command that runs the rest, such as prlimit). A
    // signal that ends it shows as status 128 + signal, as in a shell.
    Outcome run(const std::vector<std::string>& args, const std::string& wrapper = "") {
        const fs::path out = root_ / "capture" / "out", err = root_ / "capture" / "err";
        std::string command = "cd ";
        for (const std::string& word :
             {shell_quoted(cwd().string()), std::string("&&"), wrapper, shell_quoted(KORVA_LU_PATH)})
            command.append(word).append(" ");
        for (const std::string& a : args) command.append(shell_quoted(a)).append(" ");
        command.append(">").append(shell_quoted(out.string())).append(" 2>").append(shell_quoted(err.string()));
        const int raw = std::system(command.c_str());
        Outcome r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
        r.out = read_file(out);
        r.err = read_file(err);
        return r;
    }

    fs::path cwd() const { return root_ / "cwd"; }

    fs::path root_;
};

// A sound file's samples, interleaved, as floats or as 32-bit integers.
template <class T>
struct Sound {
    SF_INFO info{};
    std::vector<T> samples;
};
using Wav = Sound<float>;

template <class T>
Sound<T> read_sound(const fs::path& path) {
    Sound<T> sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (!file) return sound;
    sound.samples.resize(static_cast<size_t>(sound.info.frames * sound.info.channels));
    sf_count_t read = 0;
    if constexpr (std::is_same_v<T, float>)
        read = sf_readf_float(file, sound.samples.data(), sound.info.frames);
    else
        read = sf_readf_int(file, sound.samples.data(), sound.info.frames);
    EXPECT_EQ(read, sound.info.frames);
    sf_close(file);
    return sound;
}

inline Wav read_wav(const fs::path& path) { return read_sound<float>(path); }

inline size_t line_count(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace korva_cli_test
