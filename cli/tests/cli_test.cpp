// Runs the built korva-lu program and checks what it prints and writes.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.hpp"
#include "korva/styles.hpp"

namespace fs = std::filesystem;
using namespace korva_cli_test;

namespace {

// Bad input: status 2, one line on stderr naming the problem, nothing written
// (neither the asked-for folder nor a default one in the working folder).
struct BadInput {
    // Names the row in a failure, through SCOPED_TRACE.
    const char* what;
    std::vector<std::string> args;
    const char* named;  // a word the message must contain
};

const std::vector<BadInput> BAD_INPUTS = {
    {"unknown style", {"--sound", "jazz"}, "jazz"},
    {"style index past the last", {"--sound", std::to_string(korva::STYLE_COUNT)}, "sound"},
    {"beat 0", {"--beat", "0"}, "beat"},
    {"beat 10000", {"--beat", "10000"}, "beat"},
    {"beat not a number", {"--beat", "two"}, "beat"},
    {"negative beat", {"--beat=-1"}, "beat"},
    {"tempo 0", {"--tempo", "0"}, "tempo"},
    {"negative tempo", {"--tempo=-90"}, "tempo"},
    {"tempo not a number", {"--tempo", "fast"}, "tempo"},
    {"tempo nan", {"--tempo", "nan"}, "tempo"},
    {"tempo inf", {"--tempo", "inf"}, "tempo"},
    {"tempo beyond a float", {"--tempo", "1e39"}, "tempo"},
    {"rate below range", {"--rate", "7999"}, "rate"},
    {"rate above range", {"--rate", "384001"}, "rate"},
    {"rate with a fraction", {"--rate", "44100.5"}, "rate"},
    {"bad item in a beat list", {"--beat", "1-3,x"}, "x"},
    {"beat range backwards", {"--beat", "9-3"}, "9-3"},
    {"beat range past the last", {"--beat", "9990-10000"}, "10000"},
    {"empty item in a beat list", {"--beat", "1,,2"}, "beat"},
    {"beat listed twice", {"--beat", "2-4,3"}, "3"},
    {"bad beat with every style", {"--sound", "all", "--beat", "0"}, "beat"},
    {"key not a note", {"--key", "H"}, "key"},
    {"major key", {"--key", "C major"}, "C major"},
    {"empty key", {"--key", ""}, "key"},
    {"key with two sharps", {"--key", "F##"}, "F##"},
    {"key with a space inside the note", {"--key", "F #m"}, "F #m"},
    {"bad key with a beat list", {"--beat", "1-3", "--key", "auto minor"}, "auto minor"},
    {"unknown format", {"--format", "mp3"}, "mp3"},
    {"format in the wrong case", {"--format", "WAV24"}, "WAV24"},
    {"unknown dither", {"--format", "wav16", "--dither", "rect"}, "rect"},
    {"two loops of one name", {"--beat", "1-3", "--name", "{sound} {key}"}, "names both"},
    {"a name with a path separator", {"--beat", "1-2", "--name", "{sound}/{beat}"}, "separator"},
    {"an unknown name field", {"--name", "{sound}-{bpm}"}, "{bpm}"},
    {"a brace that opens no field", {"--name", "{sound"}, "{sound"},
    {"a loop named as the index", {"--name", "index.json"}, "index"},
    {"resume of a single loop", {"--resume"}, "--resume"},
    {"unknown stem", {"--stems", "mix,kick"}, "kick"},
    {"stem listed twice", {"--stems", "bass,bass"}, "bass"},
    {"jobs 0", {"--beat", "1-2", "--jobs", "0"}, "jobs"},
    {"jobs not a number", {"--beat", "1-2", "--jobs", "many"}, "jobs"},
    {"unknown option", {"--loud"}, "--loud"},
    {"stray argument", {"extra"}, "extra"},
    {"terminal escape codes in a style", {"--sound", "\x1b[2J\x1b]0;title\x07red"}, "\\x1B[2J\\x1B]0;title\\x07red"},
    {"a line break in a tempo", {"--tempo", "90\nfake line"}, "90\\nfake line"},
    // One bad item is quoted alone, with its place, however long the list.
    {"bad item at the end of a long list",
     {"--beat",
      [] {
          std::string list;
          for (int b = 1; b < 2000; ++b) list += std::to_string(b) + ",";
          return list + "x";
      }()},
     "\"x\" is not a whole number from 1 to 9999 (item 2000 of 2000 in the beat list)"},
};

TEST_F(CliTest, BadRenderInputIsRefusedAndWritesNothing) {
    for (const BadInput& bad : BAD_INPUTS) {
        SCOPED_TRACE(bad.what);
        std::vector<std::string> args = {"render", "--rate", "8000"};
        args.insert(args.end(), bad.args.begin(), bad.args.end());
        args.insert(args.end(), {"--out", (root_ / "out").string()});
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(bad.named), std::string::npos) << r.err;
        EXPECT_LT(r.err.size(), 300u);
        EXPECT_TRUE(std::none_of(r.err.begin(), r.err.end() - 1,
                                 [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
            << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_FALSE(fs::exists(root_ / "out"));
        EXPECT_TRUE(fs::is_empty(cwd()));
    }
}

TEST_F(CliTest, UnwritableOutputFolderIsRefused) {
    // The temporary stream is closed at the end of this statement, so the byte is on disk before
    // the program runs.
    std::ofstream(root_ / "file") << "x";
    // The first path exists but is no folder. The other two lie one and two levels below a plain
    // file, so they get past that check and fail when the folders are created.
    for (const fs::path& out : {root_ / "file", root_ / "file" / "sub", root_ / "file" / "a" / "b"}) {
        SCOPED_TRACE(out.string());
        const Outcome r = run({"render", "--rate", "8000", "--out", out.string()});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("output folder"), std::string::npos) << r.err;
        // The file in the way must survive, including the clean-up after a failed create.
        EXPECT_EQ(read_file(root_ / "file"), "x");
    }
    const Outcome r = run({"bank", "export", (root_ / "file" / "x").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("output folder"), std::string::npos) << r.err;
}

TEST_F(CliTest, MissingCommandsAreRefused) {
    // The empty list runs the program with no command at all, which is why the message below looks
    // at args[0] only after testing for empty.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"play"}, {"bank"}, {"bank", "export"}, {"bank", "list", "--all"}}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
        EXPECT_TRUE(fs::is_empty(cwd()));
    }
}

TEST_F(CliTest, UnknownCommandsAreNamed) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"play"}, {"bank", "play"}}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("unknown command"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\"play\""), std::string::npos) << r.err;
    }
}

// Asking for help is a success: the text is looked for on stdout, the status is 0, and no output
// folder is made.
TEST_F(CliTest, HelpWorks) {
    const Outcome top = run({"--help"});
    EXPECT_EQ(top.status, 0);
    for (const char* command : {"render", "styles", "bank"}) EXPECT_NE(top.out.find(command), std::string::npos);
    const Outcome render = run({"render", "--help"});
    EXPECT_EQ(render.status, 0);
    for (const char* option : {"--sound", "--beat", "--tempo", "--rate", "--out", "--raw", "--no-finish", "--json",
                               "soul-1"})  // the default folder
        EXPECT_NE(render.out.find(option), std::string::npos) << option;
    EXPECT_TRUE(fs::is_empty(cwd()));
}

// The five files, read back: stereo float at the rate, the loop's length, and
// mix.wav the sum of the stems in the order Drums, Bass, Music, Voice.
enum class Scaled : bool { no, yes };
// Checks one output folder as a whole. The frame count comes from the caller, so the files are
// held against a number from outside them, either the program's summary or a worked-out length.
void expect_rendered_set(const fs::path& dir, int rate, sf_count_t frames, Scaled scaled) {
    const std::array<const char*, 4> stem_files = {"drums.wav", "bass.wav", "music.wav", "voice.wav"};
    std::array<Wav, 4> stems;
    for (size_t s = 0; s < 4; ++s) stems[s] = read_wav(dir / stem_files[s]);
    const Wav mix = read_wav(dir / "mix.wav");
    for (const Wav* w : std::initializer_list<const Wav*>{&mix, &stems[0], &stems[1], &stems[2], &stems[3]}) {
        EXPECT_EQ(w->info.channels, 2);
        EXPECT_EQ(w->info.samplerate, rate);
        EXPECT_EQ(w->info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(w->info.frames, frames);
    }
    // Two values per frame, as the files are stereo. A failed ASSERT leaves just this helper; the
    // calling test carries on after it.
    ASSERT_EQ(mix.samples.size(), static_cast<size_t>(2 * frames));
    size_t mismatches = 0;
    float peak = 0.0f;
    for (size_t i = 0; i < mix.samples.size(); ++i) {
        // Float addition depends on its order, so the stems are added in the order the mix uses.
        // That makes an exact comparison possible, with no tolerance.
        const float sum =
            (((0.0f + stems[0].samples[i]) + stems[1].samples[i]) + stems[2].samples[i]) + stems[3].samples[i];
        if (sum != mix.samples[i]) ++mismatches;
        peak = std::max(peak, std::abs(mix.samples[i]));
    }
    EXPECT_EQ(mismatches, 0u);
    if (scaled == Scaled::yes && peak > 0.0f) {
        EXPECT_NEAR(peak, 0.7f, 1e-6f);  // scaled together; a silent loop stays silent
    }
    // Only the five files: no temporaries left behind.
    size_t files = 0;
    // The iterator also lists names that begin with a dot, so a leftover such as
    // .mix.wav.<pid>.partial would raise the count.
    for (const auto& entry : fs::directory_iterator(dir)) files += entry.is_regular_file();
    EXPECT_EQ(files, 5u);
}

// The sound is given by its display name, with a space in it, and must come back as the id "cold".
// Neither new nor new/beat exists beforehand, so the program has to create both levels.
TEST_F(CliTest, RenderWritesFiveReadableFiles) {
    const fs::path out = root_ / "new" / "beat";
    const Outcome r = run({"render", "--sound", "Cold 808", "--beat", "3", "--tempo", "97.3", "--rate", "8000",
                           "--json", "--out", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"tempo\":97.3,"), std::string::npos) << r.out;  // the float's shortest text
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["sound"], "cold");
    EXPECT_EQ(j["rate"], 8000);
    expect_rendered_set(out, 8000, j["frames"].get<sf_count_t>(), Scaled::yes);
}

// Gives the sound by index, with 9999, the last beat accepted, and leaves out --out so that the
// folder gets its default name in the working folder. 384000 frames at 8000 Hz are the 48.00 s
// expected in the summary.
TEST_F(CliTest, UnfinishedRenderRawToTheDefaultFolderAndScaled) {
    const Outcome r =
        run({"render", "--sound", "6", "--beat", "9999", "--tempo", "120", "--rate", "8000", "--raw", "--no-finish"});
    ASSERT_EQ(r.status, 0) << r.err;
    // frames = round(8000 x 5760 / 120) = 384000; the one-line summary names it all.
    EXPECT_EQ(line_count(r.out), 1u);
    for (const char* part : {"Gospel", "beat 9999", "120 bpm", "24 bars", "48.00 s", "gospel-9999"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << " in " << r.out;
    expect_rendered_set(cwd() / "gospel-9999", 8000, 384000, Scaled::no);

    // Without --raw the same unfinished stems come out multiplied by one factor,
    // 0.7 over the peak of their sum.
    const fs::path scaled_dir = root_ / "scaled";
    // The same loop again without --raw, so the scaling is the one thing that differs between the
    // two folders.
    ASSERT_EQ(run({"render", "--sound", "6", "--beat", "9999", "--tempo", "120", "--rate", "8000", "--no-finish",
                   "--out", scaled_dir.string()})
                  .status,
              0);
    std::array<Wav, 4> raw, scaled;
    const std::array<const char*, 4> stem_files = {"drums.wav", "bass.wav", "music.wav", "voice.wav"};
    for (size_t s = 0; s < 4; ++s) {
        raw[s] = read_wav(cwd() / "gospel-9999" / stem_files[s]);
        scaled[s] = read_wav(scaled_dir / stem_files[s]);
    }
    // The small starting value keeps 0.7f / peak finite if the stems are silent. Adding to -0.0f
    // leaves the first stem's value exactly as it is, even a negative zero.
    float peak = 0.000001f;
    for (size_t i = 0; i < raw[0].samples.size(); ++i)
        peak = std::max(peak, std::abs((((-0.0f + raw[0].samples[i]) + raw[1].samples[i]) + raw[2].samples[i]) +
                                       raw[3].samples[i]));
    const float factor = 0.7f / peak;
    // Exact equality can be asked for because the files store 32-bit floats, so the stems read
    // back here are the very values the factor was applied to.
    size_t mismatches = 0;
    for (size_t s = 0; s < 4; ++s) {
        ASSERT_EQ(scaled[s].samples.size(), raw[s].samples.size());
        for (size_t i = 0; i < raw[s].samples.size(); ++i)
            mismatches += scaled[s].samples[i] != raw[s].samples[i] * factor;
    }
    EXPECT_EQ(mismatches, 0u);
}

// Compares the whole of stdout, so the order of the fields and the closing newline count too.
// Without --tempo the style's own 89 is used and prints as an integer; the length is 48000 x 5760
// / 89 = 3106516.9, rounded to 3106517. The bytes C2 B7 are the UTF-8 middle dot, and the space
// after them ends the hex escape before the A of A7.
TEST_F(CliTest, JsonSummaryOfSoulBeatOne) {
    const Outcome r = run(
        {"render", "--sound", "soul", "--beat", "1", "--rate", "48000", "--json", "--out", (root_ / "soul").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"sound\":\"soul\",\"beat\":1,\"tempo\":89,\"key\":\"B minor\",\"chords\":\"Em7 \xC2\xB7 A7 \xC2\xB7 "
              "Dmaj7 \xC2\xB7 Bm7\",\"frames\":3106517,\"bars\":24,\"rate\":48000}\n");
}

// --key in its spellings; the summary gives the key the loop is in, and a
// list renders every loop in it, its key signature in beat.mid.
TEST_F(CliTest, KeyNamesTheLoopsKey) {
    const std::pair<const char*, const char*> spellings[] = {
        {"A minor", "A minor"}, {"  a MINOR ", "A minor"}, {"Am", "A minor"},   {"c min", "C minor"},
        {"F#", "F# minor"},     {"Gb", "F# minor"},        {"d#m", "Eb minor"}, {"Cb", "B minor"},
        {"AUTO", "B minor"},  // soul beat 1's own
    };
    for (size_t i = 0; i < std::size(spellings); ++i) {
        const auto& [text, key] = spellings[i];
        const Outcome r = run({"render", "--key", text, "--rate", "8000", "--no-finish", "--raw", "--json", "--out",
                               (root_ / "keys" / std::to_string(i)).string()});
        ASSERT_EQ(r.status, 0) << text << ": " << r.err;
        EXPECT_EQ(nlohmann::json::parse(r.out)["key"], key) << text;
    }

    const fs::path out = root_ / "list";
    const Outcome r = run({"render", "--sound", "industrial", "--beat", "1,2", "--key", "F#", "--rate", "8000",
                           "--midi", "--json", "--out", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    size_t n = 0;
    for (; std::getline(lines, line); ++n) EXPECT_EQ(nlohmann::json::parse(line)["key"], "F# minor") << line;
    EXPECT_EQ(n, 2u);
    for (const char* beat : {"industrial-1", "industrial-2"}) {
        // Key signature: three sharps, minor.
        EXPECT_NE(read_file(out / beat / "beat.mid").find(std::string("\xFF\x59\x02\x03\x01", 5)), std::string::npos)
            << beat;
    }
}

TEST_F(CliTest, StylesListsEveryStyle) {
    const Outcome r = run({"styles"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(line_count(r.out), 1 + korva::STYLE_COUNT) << r.out;  // a heading and a row per style
    for (const char* row : {"0  soul        Soul School  83-91 bpm   Ab-B minor",
                            "3  cold        Cold 808     86-112 bpm  E-G minor",
                            "5  industrial  Industrial   75-109 bpm  C#-F# minor",
                            "6  gospel      Gospel       74-98 bpm   Eb-G minor"})
        EXPECT_NE(r.out.find(row), std::string::npos) << row << " in\n" << r.out;
}

// The row for sound 1 agrees with itself: 83200 samples at 32000 Hz last 2.600 s.
TEST_F(CliTest, BankListShowsEverySound) {
    const Outcome r = run({"bank", "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(line_count(r.out), 78u);  // heading, 76 sounds, totals
    EXPECT_NE(r.out.find("   1  piano   36.0526             0     83200    2.600"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("76 sounds, 3818539 samples at 32000 Hz"), std::string::npos) << r.out;
}

TEST_F(CliTest, BankExportWritesOneFilePerSound) {
    const fs::path out = root_ / "bank";
    const Outcome r = run({"bank", "export", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(out)) files += entry.is_regular_file();
    EXPECT_EQ(files, 76u);
    // This is sound 1 of the list, with its 36.0526 shortened to two decimals in the file name and
    // the same 83200 samples.
    const Wav piano = read_wav(out / "01-piano-36.05.wav");
    EXPECT_EQ(piano.info.channels, 1);
    EXPECT_EQ(piano.info.samplerate, 32000);
    EXPECT_EQ(piano.info.frames, 83200);
}

// A list of beats over every style: one folder per style and beat under
// --out, summaries in list order, a plain progress line per loop when stderr
// is not a terminal, and each loop the same as rendered on its own, where its
// render's pieces are shared out over threads (or, with --jobs 1, not).
TEST_F(CliTest, CatalogueRendersEveryItemAsAlone) {
    const fs::path out = root_ / "catalogue";
    const Outcome r = run({"render", "--sound", "all", "--beat", "5,2", "--rate", "8000", "--jobs", "3", "--json",
                           "--out", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t loops = 2 * korva::STYLE_COUNT;
    EXPECT_EQ(line_count(r.out), loops) << r.out;
    EXPECT_EQ(line_count(r.err), loops) << r.err;
    const std::string count = std::to_string(loops);
    const std::string last = std::string("[").append(count).append("/").append(count).append("]");
    EXPECT_NE(r.err.find(last), std::string::npos) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    size_t n = 0;
    sf_count_t gospel_5_frames = 0;
    const std::array<const char*, korva::STYLE_COUNT> ids = {"soul",    "orchestra",  "stadium", "cold",
                                                             "maximal", "industrial", "gospel"};
    while (std::getline(lines, line)) {
        const auto j = nlohmann::json::parse(line);
        EXPECT_EQ(j["sound"], ids[n / 2]) << line;
        EXPECT_EQ(j["beat"], n % 2 == 0 ? 5 : 2) << line;
        // JSON Lines: each object names its loop's folder.
        EXPECT_EQ(j["folder"], (out / (std::string(ids[n / 2]) + (n % 2 == 0 ? "-5" : "-2"))).string()) << line;
        if (n == loops - 2) gospel_5_frames = j["frames"].get<sf_count_t>();
        ++n;
    }
    size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(out)) folders += entry.is_directory();
    EXPECT_EQ(folders, loops);

    for (const char* jobs : {"4", "1"}) {
        const fs::path alone = root_ / (std::string("alone-") + jobs);
        ASSERT_EQ(
            run({"render", "--sound", "cold", "--beat", "2", "--rate", "8000", "--jobs", jobs, "--out", alone.string()})
                .status,
            0);
        for (const char* file : {"mix.wav", "drums.wav", "bass.wav", "music.wav", "voice.wav"}) {
            const Wav a = read_wav(alone / file), b = read_wav(out / "cold-2" / file);
            EXPECT_TRUE(a.samples == b.samples) << file << ", --jobs " << jobs;
        }
    }
    expect_rendered_set(out / "gospel-5", 8000, gospel_5_frames, Scaled::yes);
}

// One folder of a list that cannot be written refuses the whole list before
// anything is rendered; the folders made for the others are taken away again.
TEST_F(CliTest, CatalogueWithAnUnwritableFolderWritesNothing) {
    const fs::path out = root_ / "catalogue";
    fs::create_directories(out);
    // A plain file stands where the middle loop needs its folder. The catalogue folder itself was
    // made by the test, so it is not the program's to remove.
    std::ofstream(out / "soul-2") << "x";
    const Outcome r = run({"render", "--beat", "1-3", "--rate", "8000", "--out", out.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("soul-2"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    // One neighbour comes before the blocked folder in the list and one after it; neither may
    // remain.
    EXPECT_FALSE(fs::exists(out / "soul-1"));
    EXPECT_FALSE(fs::exists(out / "soul-3"));
    EXPECT_EQ(read_file(out / "soul-2"), "x");
}

}  // namespace

// --midi adds beat.mid beside the five WAV files and changes none of them;
// bad input with --midi still writes nothing.
TEST_F(CliTest, MidiAddsBeatMidAndLeavesTheStemsAsTheyAre) {
    const fs::path plain = root_ / "plain", with_midi = root_ / "midi";
    ASSERT_EQ(run({"render", "--sound", "gospel", "--beat", "12", "--rate", "8000", "--out", plain.string()}).status,
              0);
    const Outcome r =
        run({"render", "--sound", "gospel", "--beat", "12", "--rate", "8000", "--midi", "--out", with_midi.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string midi = read_file(with_midi / "beat.mid");
    // A MIDI file starts with the tag MThd and a four-byte length, which puts the two-byte format,
    // high byte first, at offset 8. The explicit length 2 is needed because the expected text
    // begins with a null.
    EXPECT_EQ(midi.substr(0, 4), "MThd");
    EXPECT_EQ(midi.substr(8, 2), std::string("\0\1", 2));  // format 1
    // Whole files can be compared, headers included, because WavWriter leaves out the chunk that
    // holds the time of writing.
    for (const char* file : {"mix.wav", "drums.wav", "bass.wav", "music.wav", "voice.wav"})
        EXPECT_EQ(read_file(plain / file), read_file(with_midi / file)) << file;
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(with_midi)) files += entry.is_regular_file();
    // The five WAV files and beat.mid; a temporary left behind would make seven.
    EXPECT_EQ(files, 6u);

    const Outcome bad = run({"render", "--midi", "--beat", "0", "--out", (root_ / "bad").string()});
    EXPECT_EQ(bad.status, 2);
    EXPECT_FALSE(fs::exists(root_ / "bad"));
}
