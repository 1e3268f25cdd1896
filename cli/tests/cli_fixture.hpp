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

struct Wav {
    SF_INFO info{};
    std::vector<float> samples;
};

inline Wav read_wav(const fs::path& path) {
    Wav wav;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wav.info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (!file) return wav;
    wav.samples.resize(static_cast<size_t>(wav.info.frames * wav.info.channels));
    EXPECT_EQ(sf_readf_float(file, wav.samples.data(), wav.info.frames), wav.info.frames);
    sf_close(file);
    return wav;
}

inline size_t line_count(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace korva_cli_test
