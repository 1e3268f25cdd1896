// What a list render leaves: names from a pattern, files side by side, a
// choice of stems.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "cli_fixture.hpp"

using namespace korva_cli_test;

namespace {

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Each loop's summary by beat, from --json.
std::map<uint32_t, nlohmann::json> summaries(const std::string& out) {
    std::map<uint32_t, nlohmann::json> by_beat;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto j = nlohmann::json::parse(line);
        by_beat[j["beat"].get<uint32_t>()] = j;
    }
    return by_beat;
}

std::string short_key(const std::string& key) { return key.substr(0, key.find(' ')) + "m"; }

TEST_F(CliTest, NamesCarryTheLoopsRealTempoAndKey) {
    const fs::path out = root_ / "pack";
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{}, {"--key", "Gm"}, {"--tempo", "133.5"}}) {
        std::vector<std::string> args = {"render", "--sound", "Cold 808", "--beat", "1,20,9999", "--rate", "8000",
                                         "--stems", "mix", "--json", "--name",
                                         "{Sound}_{sound}_{beat}_{beat4}_{tempo}_{key}_{Key}", "--out", out.string()};
        args.insert(args.end(), more.begin(), more.end());
        SCOPED_TRACE(more.empty() ? "own" : more[0]);
        fs::remove_all(out);
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<std::string> expected;
        for (const auto& [beat, j] : summaries(r.out)) {
            const std::string key = j["key"];
            std::ostringstream tempo;
            tempo << j["tempo"].get<double>();
            char beat4[8];
            std::snprintf(beat4, sizeof beat4, "%04u", beat);
            const std::string name = "Cold 808_cold_" + std::to_string(beat) + "_" + beat4 + "_" + tempo.str() + "_" +
                                     key + "_" + short_key(key);
            expected.insert(name);
            EXPECT_EQ(j["folder"], (out / name).string());
            EXPECT_EQ(names_in(out / name), std::set<std::string>{"mix.wav"});
            if (more.size() == 2 && more[0] == "--key") {
                EXPECT_EQ(key, "G minor");
            }
            if (more.size() == 2 && more[0] == "--tempo") {
                EXPECT_EQ(tempo.str(), "133.5");
            }
        }
        EXPECT_EQ(expected.size(), 3u);
        std::set<std::string> folders = names_in(out);
        folders.erase("index.json");
        folders.erase("index.csv");
        EXPECT_EQ(folders, expected);
    }
}

TEST_F(CliTest, FlatListsPutEachLoopsFilesSideBySide) {
    const fs::path out = root_ / "flat";
    // A file of the user's beside them stays.
    fs::create_directories(out);
    std::ofstream(out / "notes.txt") << "mine";
    const Outcome r = run({"render", "--beat", "4-5", "--rate", "8000", "--flat", "--midi", "--stems", "drums,voice",
                           "--format", "flac16", "--out", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> expected = {"notes.txt"};
    for (const char* loop : {"soul-4", "soul-5"})
        for (const char* file : {" - drums.flac", " - voice.flac", " - beat.mid"}) expected.insert(loop + std::string(file));
    std::set<std::string> got = names_in(out);
    got.erase("index.json");
    got.erase("index.csv");
    EXPECT_EQ(got, expected);
    EXPECT_EQ(read_file(out / "notes.txt"), "mine");

    // A render of one loop again, in another format and with other stems,
    // replaces that loop's files and no other's.
    ASSERT_EQ(run({"render", "--beat", "5", "--rate", "8000", "--flat", "--stems", "mix", "--out", out.string()}).status,
              0);
    got = names_in(out);
    got.erase("index.json");
    got.erase("index.csv");
    EXPECT_EQ(got, (std::set<std::string>{"notes.txt", "soul-4 - drums.flac", "soul-4 - voice.flac",
                                          "soul-4 - beat.mid", "soul-5 - mix.wav"}));
}

TEST_F(CliTest, FewerStemsInAFolderRemoveTheOldOnes) {
    const fs::path out = root_ / "one";
    ASSERT_EQ(run({"render", "--beat", "8", "--rate", "8000", "--out", out.string()}).status, 0);
    const std::string bass = read_file(out / "bass.wav");
    ASSERT_EQ(run({"render", "--beat", "8", "--rate", "8000", "--stems", "bass,mix", "--out", out.string()}).status, 0);
    EXPECT_EQ(names_in(out), (std::set<std::string>{"bass.wav", "mix.wav"}));
    EXPECT_EQ(read_file(out / "bass.wav"), bass);  // a stem left out changes no other
}

}  // namespace
