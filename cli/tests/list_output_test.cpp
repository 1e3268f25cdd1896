// What a list render leaves: names from a pattern, files side by side, a
// choice of stems.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <cstdio>
#include <map>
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

namespace {

// sha256sum's digest of a file, to check the index by other means.
std::string sha256sum(const fs::path& path) {
    const std::string command = "sha256sum " + shell_quoted(path.string());
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    char digest[65] = {};
    const size_t n = std::fread(digest, 1, 64, pipe);
    ::pclose(pipe);
    return std::string(digest, n);
}

nlohmann::json index_of(const fs::path& dir) { return nlohmann::json::parse(read_file(dir / "index.json")); }

TEST_F(CliTest, IndexRowsAndDigestsEqualTheFiles) {
    for (const bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "flat" : "folders");
        const fs::path out = root_ / (flat ? "flat" : "folders");
        std::vector<std::string> args = {"render", "--sound", "gospel", "--beat", "7,3", "--rate", "8000", "--midi",
                                         "--format", "wav24", "--stems", "mix,voice", "--json", "--out", out.string()};
        if (flat) args.push_back("--flat");
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto loops = summaries(r.out);
        const nlohmann::json index = index_of(out);
        ASSERT_EQ(index.size(), 2u);
        EXPECT_EQ(index[0]["beat"], 7);  // in list order
        std::set<std::string> on_disk, listed;
        for (const auto& entry : fs::recursive_directory_iterator(out))
            if (entry.is_regular_file()) on_disk.insert(fs::relative(entry.path(), out).string());
        const std::string csv = read_file(out / "index.csv");
        EXPECT_EQ(line_count(csv), 3u);
        for (const auto& row : index) {
            const nlohmann::json& s = loops.at(row["beat"].get<uint32_t>());
            for (const char* key : {"sound", "tempo", "key", "chords", "frames", "rate"}) EXPECT_EQ(row[key], s[key]) << key;
            EXPECT_EQ(row["sound_name"], "Gospel");
            EXPECT_EQ(row["format"], "wav24");
            EXPECT_DOUBLE_EQ(row["seconds"].get<double>(), s["frames"].get<double>() / 8000.0);
            const std::string name = "gospel-" + std::to_string(row["beat"].get<int>());
            EXPECT_EQ(row["folder"], flat ? "" : name);
            std::vector<std::string> files;
            for (const auto& f : row["files"]) {
                files.push_back(f["name"]);
                const fs::path path = out / row["folder"].get<std::string>() / f["name"].get<std::string>();
                listed.insert(fs::relative(path, out).string());
                EXPECT_EQ(f["size"].get<uintmax_t>(), fs::file_size(path)) << path;
                EXPECT_EQ(f["sha256"], sha256sum(path)) << path;
                EXPECT_NE(csv.find(f["sha256"].get<std::string>()), std::string::npos);
            }
            const std::string p = flat ? name + " - " : "";
            EXPECT_EQ(files, (std::vector<std::string>{p + "mix.wav", p + "voice.wav", p + "beat.mid"}));
        }
        listed.insert("index.json");
        listed.insert("index.csv");
        EXPECT_EQ(on_disk, listed);
    }
}

TEST_F(CliTest, ResumeAfterAKillRendersOnlyWhatIsMissing) {
    const std::vector<std::string> list = {"render", "--beat", "1-8", "--rate", "8000", "--jobs", "1", "--format",
                                           "flac16", "--midi"};
    const auto render_into = [&](const fs::path& out, const std::vector<std::string>& more) {
        std::vector<std::string> args = list;
        args.insert(args.end(), {"--out", out.string()});
        args.insert(args.end(), more.begin(), more.end());
        return run(args);
    };
    const fs::path whole = root_ / "whole", cut = root_ / "cut";
    ASSERT_EQ(render_into(whole, {}).status, 0);

    // Killed outright once two loops are printed: what it leaves is whole, and indexed.
    const fs::path printed = root_ / "printed";
    std::ofstream{printed};  // there before the loop below looks at it
    std::string command = "cd " + shell_quoted(cwd().string()) + " && { " + shell_quoted(KORVA_LU_PATH);
    for (const std::string& a : list) command.append(" ").append(shell_quoted(a));
    command += " --out " + shell_quoted(cut.string()) + " > " + shell_quoted(printed.string()) +
               " 2>/dev/null & pid=$!; while [ \"$(wc -l < " + shell_quoted(printed.string()) +
               ")\" -lt 2 ]; do sleep 0.01; done; kill -KILL $pid; wait $pid; }";
    std::system(command.c_str());
    const size_t indexed = index_of(cut).size();
    ASSERT_GE(indexed, 2u);
    ASSERT_LT(indexed, 8u) << "the run ended before it was killed";

    const Outcome resumed = render_into(cut, {"--resume"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(line_count(resumed.out), 8u - indexed);
    EXPECT_EQ(read_file(cut / "index.json"), read_file(whole / "index.json"));
    EXPECT_EQ(read_file(cut / "index.csv"), read_file(whole / "index.csv"));

    // A changed byte in one file, or a missing one, renders that loop again, and only it.
    {
        std::fstream f(cut / "soul-5" / "bass.flac", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(5000);
        f.put('\x5A');
    }
    fs::remove(cut / "soul-2" / "beat.mid");
    const Outcome again = render_into(cut, {"--resume", "--json"});
    ASSERT_EQ(again.status, 0) << again.err;
    const auto rendered = summaries(again.out);
    EXPECT_EQ(rendered.size(), 2u);
    EXPECT_TRUE(rendered.count(5) && rendered.count(2));
    EXPECT_EQ(read_file(cut / "index.json"), read_file(whole / "index.json"));
    EXPECT_EQ(read_file(cut / "soul-5" / "bass.flac"), read_file(whole / "soul-5" / "bass.flac"));

    // Other settings than the index's render every loop again.
    EXPECT_EQ(line_count(render_into(cut, {"--resume", "--dither", "none"}).out), 8u);
}

TEST_F(CliTest, VerifyFindsAChangedByteAndAMissingFile) {
    const fs::path out = root_ / "pack";
    ASSERT_EQ(run({"render", "--beat", "1-2", "--rate", "8000", "--out", out.string()}).status, 0);
    Outcome r = run({"verify", out.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(line_count(r.out), 1u);

    {
        std::fstream f(out / "soul-2" / "music.wav", std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(100000);
        const char c = static_cast<char>(f.get());
        f.seekp(100000);
        f.put(static_cast<char>(c ^ 1));
    }
    fs::remove(out / "soul-1" / "drums.wav");
    r = run({"verify", out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("changed: soul-2/music.wav\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("missing: soul-1/drums.wav\n"), std::string::npos) << r.out;
    EXPECT_EQ(line_count(r.out), 3u) << r.out;

    r = run({"verify", (root_ / "nothing").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(line_count(r.err), 1u);
}

TEST_F(CliTest, ResumeOnADamagedIndexIsRefusedAndChangesNothing) {
    const fs::path out = root_ / "pack";
    ASSERT_EQ(run({"render", "--beat", "1-2", "--rate", "8000", "--stems", "mix", "--out", out.string()}).status, 0);
    const std::string good = read_file(out / "index.json");
    for (const std::string& bad :
         {std::string("[{\"sound\":"), std::string("{}"), std::string("[{\"sound\":\"soul\"}]"),
          // A file outside the list's folder is never read.
          [&] {
              auto j = nlohmann::json::parse(good);
              j[0]["files"][0]["name"] = "../../etc/passwd";
              return j.dump();
          }(),
          [&] {
              auto j = nlohmann::json::parse(good);
              j[1]["files"][0]["sha256"] = "xyz";
              return j.dump();
          }()}) {
        SCOPED_TRACE(bad);
        std::ofstream(out / "index.json", std::ios::trunc) << bad;
        const auto before = fs::last_write_time(out / "soul-1" / "mix.wav");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"render", "--beat", "1-3", "--rate", "8000", "--stems", "mix", "--resume",
                                       "--out", out.string()},
              {"verify", out.string()}}) {
            const Outcome r = run(args);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(line_count(r.err), 1u) << r.err;
            EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
        }
        EXPECT_EQ(read_file(out / "index.json"), bad);
        EXPECT_EQ(fs::last_write_time(out / "soul-1" / "mix.wav"), before);
        EXPECT_FALSE(fs::exists(out / "soul-3"));
    }
}

}  // namespace
