// How korva-lu puts its files on disk: through a private staging folder,
// committed whole, never through a planted link, and cleaned up whatever
// ends the run (a signal, a full disk, no memory, no threads).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <csignal>
#include <functional>
#include <set>
#include <thread>

#include "cli_fixture.hpp"

using namespace korva_cli_test;

extern char** environ;

namespace {

const std::vector<std::string> LOOP_FILES = {"mix.wav", "drums.wav", "bass.wav", "music.wav", "voice.wav"};

// The staging folders anywhere under `dir`.
std::vector<fs::path> staging_folders(const fs::path& dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().rfind(".korva-lu-", 0) == 0) found.push_back(it->path());
    return found;
}

// The names in a folder, sorted.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : names_in(dir)) files[name] = read_file(dir / name);
    return files;
}

bool is_root() { return ::geteuid() == 0; }

// Runs as the nobody user when the tests run as root, for the limits and
// permissions that root is exempt from.
std::string as_unprivileged() { return is_root() ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : ""; }

// korva-lu started in the background, its output captured in files (or its
// stdout to a pipe), every stop signal at its default.
struct Child {
    pid_t pid = -1;
    int pipe = -1;  // read end of its stdout, if asked for
};

Child spawn(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& out, const fs::path& err,
            bool stdout_pipe = false) {
    std::vector<std::string> words = {KORVA_LU_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    Child child;
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (stdout_pipe) {
        EXPECT_EQ(::pipe(fds), 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    EXPECT_EQ(posix_spawn(&child.pid, argv[0], &actions, &attr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (stdout_pipe) {
        ::close(fds[1]);
        child.pipe = fds[0];
    }
    return child;
}

// The wait status once it ends.
int finish(const Child& child) {
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    if (child.pipe >= 0) ::close(child.pipe);
    return status;
}

// Waits until `ready` holds (true) or the child has ended (false).
bool wait_for(const Child& child, const std::function<bool()>& ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return false;
}

// One render of each folder's files, to compare a replaced folder against.
class OutputFolderTest : public CliTest {
protected:
    std::map<std::string, std::string> reference(const std::vector<std::string>& args) {
        const fs::path dir = root_ / ("reference-" + std::to_string(references_++));
        std::vector<std::string> full = {"render"};
        full.insert(full.end(), args.begin(), args.end());
        full.insert(full.end(), {"--out", dir.string()});
        EXPECT_EQ(run(full).status, 0);
        auto files = contents(dir);
        fs::remove_all(dir);
        return files;
    }
    int references_ = 0;
};

// Links planted under the names the program writes, pointing at a file of
// the user's, leave that file as it was: the links are replaced, never
// written through, whether the folder is swapped whole or file by file.
TEST_F(OutputFolderTest, PlantedLinksLeaveTheirTargetsAlone) {
    struct Case {
        const char* what;
        std::vector<std::string> args;  // the folder comes last
        std::vector<std::string> names;
        bool user_file;
    };
    const std::vector<std::string> loop_and_midi = {"mix.wav", "drums.wav", "bass.wav", "music.wav", "voice.wav",
                                                    "beat.mid"};
    const std::vector<Case> cases = {
        {"render into a folder of links", {"render", "--rate", "8000", "--midi", "--out"}, loop_and_midi, false},
        {"render beside a file of the user's", {"render", "--rate", "8000", "--midi", "--out"}, loop_and_midi, true},
        {"bank export", {"bank", "export"}, {"01-piano-36.05.wav", "76-ooh-64.00.wav"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path victim = root_ / "victim", dir = root_ / "out";
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(victim) << "the user's own";
        ::chmod(victim.c_str(), 0600);
        for (const std::string& name : c.names) fs::create_symlink(victim, dir / name);
        if (c.user_file) std::ofstream(dir / "notes.txt") << "notes";

        std::vector<std::string> args = c.args;
        args.push_back(dir.string());
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(victim), "the user's own");
        for (const std::string& name : c.names)
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name;
        EXPECT_EQ(c.user_file, fs::exists(dir / "notes.txt"));
        EXPECT_TRUE(staging_folders(root_).empty());
    }
}

// A second render into a folder replaces the first whole: every file of the
// old render goes, beat.mid included when the new one has none, and files
// of the user's stay as they are.
TEST_F(OutputFolderTest, AFolderIsReplacedWholeAndKeepsTheUsersFiles) {
    struct Case {
        bool user_file, first_midi, second_midi;
    };
    const auto second = reference({"--rate", "8000", "--beat", "2", "--midi"});
    for (const Case c : {Case{false, true, false}, Case{true, true, false}, Case{false, false, true},
                         Case{true, false, true}, Case{true, true, true}}) {
        SCOPED_TRACE(std::string("user file ") + (c.user_file ? "yes" : "no") + ", --midi " +
                     (c.first_midi ? "then " : "not, then ") + (c.second_midi ? "again" : "not"));
        const fs::path dir = root_ / "out";
        fs::remove_all(dir);
        std::vector<std::string> first = {"render", "--rate", "8000", "--beat", "1", "--out", dir.string()};
        if (c.first_midi) first.push_back("--midi");
        ASSERT_EQ(run(first).status, 0);
        if (c.user_file) std::ofstream(dir / "notes.txt") << "notes";

        std::vector<std::string> again = {"render", "--rate", "8000", "--beat", "2", "--out", dir.string()};
        if (c.second_midi) again.push_back("--midi");
        const Outcome r = run(again);
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> expected = second;
        if (!c.second_midi) expected.erase("beat.mid");
        if (c.user_file) expected["notes.txt"] = "notes";
        EXPECT_TRUE(contents(dir) == expected);
        EXPECT_EQ(names_in(root_), (std::set<std::string>{"capture", "cwd", "out"}));
    }
}

// Staging folders left by a run that was killed go with the next run into
// the same parent; those of a live run (its process still there, or its lock
// still held) stay.
TEST_F(OutputFolderTest, StaleStagingOfDeadRunsIsRemoved) {
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    struct Case {
        const char* what;
        pid_t pid;
        bool locked, removed;
    };
    const std::vector<Case> cases = {
        {"a killed run's", dead, false, true},
        {"a live process's", ::getpid(), false, false},
        {"one whose lock is held (a run seen from another namespace)", dead, true, false},
    };
    std::vector<int> locks;
    for (size_t i = 0; i < cases.size(); ++i) {
        const fs::path staging = root_ / (".korva-lu-" + std::to_string(cases[i].pid) + "-test" + std::to_string(i));
        fs::create_directories(staging / ".old");
        std::ofstream(staging / "mix.wav") << "partial";
        std::ofstream(staging / ".old" / "mix.wav") << "old";
        if (cases[i].locked) {
            locks.push_back(::open(staging.c_str(), O_RDONLY | O_DIRECTORY));
            ASSERT_EQ(::flock(locks.back(), LOCK_EX), 0);
        }
    }
    // Temporaries of the kind earlier versions left inside the folder itself.
    const fs::path old_dead = root_ / "out" / (".mix.wav." + std::to_string(dead) + ".partial"),
                   old_live = root_ / "out" / (".voice.wav." + std::to_string(::getpid()) + ".partial");
    fs::create_directories(root_ / "out");
    for (const fs::path& p : {old_dead, old_live}) std::ofstream(p) << "partial";
    ASSERT_EQ(run({"render", "--rate", "8000", "--out", (root_ / "out").string()}).status, 0);
    EXPECT_FALSE(fs::exists(old_dead));
    EXPECT_TRUE(fs::exists(old_live));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const fs::path staging = root_ / (".korva-lu-" + std::to_string(cases[i].pid) + "-test" + std::to_string(i));
        EXPECT_EQ(fs::exists(staging), !cases[i].removed);
    }

    // And one a real run leaves when killed outright.
    const Child killed = spawn({"render", "--rate", "96000", "--out", (root_ / "killed").string()}, cwd(),
                               root_ / "capture" / "out", root_ / "capture" / "err");
    const std::string its = ".korva-lu-" + std::to_string(killed.pid) + "-";
    ASSERT_TRUE(wait_for(killed, [&] {
        for (const fs::path& s : staging_folders(root_))
            if (s.filename().string().rfind(its, 0) == 0 && fs::exists(s / "mix.wav")) return true;
        return false;
    }));
    ::kill(killed.pid, SIGKILL);
    finish(killed);
    const auto left = staging_folders(root_);
    ASSERT_EQ(left.size(), 3u);  // the two kept above, and the killed run's
    ASSERT_EQ(run({"render", "--rate", "8000", "--out", (root_ / "out").string()}).status, 0);
    EXPECT_EQ(staging_folders(root_).size(), 2u);
    EXPECT_FALSE(fs::exists(root_ / "killed"));
    for (int fd : locks) ::close(fd);
}

// A stop signal at several points of a single render and of a list: the
// program ends as killed by that signal (status 128 + signal in a shell),
// says how many loops were written, and leaves exactly those: complete
// folders, listed on stdout, and no staging folder. A folder rendered before
// is either as it was or wholly the new render.
TEST_F(OutputFolderTest, StopSignalsLeaveOnlyCommittedLoops) {
    struct Case {
        const char* what;
        int signal;
        bool list;
        // When to send the signal: once this file is staged, or once this
        // folder is committed; a closed stdout pipe for SIGPIPE.
        const char* staged;
        const char* committed;
    };
    const std::vector<Case> cases = {
        {"SIGHUP as the render starts", SIGHUP, false, "", nullptr},
        {"SIGINT while the stems are written", SIGINT, false, "drums.wav", nullptr},
        {"SIGTERM while the last stem is written", SIGTERM, false, "voice.wav", nullptr},
        {"SIGTERM while a list's loops are staged", SIGTERM, true, "mix.wav", nullptr},
        {"SIGINT after a list's second loop", SIGINT, true, nullptr, "soul-2"},
        {"SIGHUP after a list's first loop", SIGHUP, true, nullptr, "soul-1"},
        {"stdout closed after a list's first line", SIGPIPE, true, nullptr, nullptr},
    };
    const std::vector<std::string> single = {"render", "--rate", "96000", "--beat", "5"};
    const std::vector<std::string> list = {"render", "--rate", "8000", "--beat", "1-40", "--jobs", "2"};
    const auto fresh = reference({"--rate", "96000", "--beat", "5"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = root_ / "out", out = root_ / "capture" / "out", err = root_ / "capture" / "err";
        fs::remove_all(dir);
        std::map<std::string, std::string> before;
        if (!c.list) {
            ASSERT_EQ(run({"render", "--rate", "8000", "--beat", "5", "--out", dir.string()}).status, 0);
            before = contents(dir);
        }
        std::vector<std::string> args = c.list ? list : single;
        args.insert(args.end(), {"--out", dir.string()});
        const Child child = spawn(args, cwd(), out, err, c.signal == SIGPIPE);
        if (c.signal == SIGPIPE) {
            char byte = 0;
            while (::read(child.pipe, &byte, 1) == 1 && byte != '\n') {
            }
            ::close(child.pipe);
        } else {
            const bool ready = wait_for(child, [&] {
                if (c.committed) return fs::exists(dir / c.committed);
                for (const fs::path& s : staging_folders(root_))
                    if (std::string(c.staged).empty() || fs::exists(s / c.staged)) return true;
                return false;
            });
            ASSERT_TRUE(ready) << "the run ended before the point to stop it";
            ::kill(child.pid, c.signal);
        }
        const int status = finish(Child{child.pid, -1});
        ASSERT_TRUE(WIFSIGNALED(status)) << status << ": " << read_file(err);
        EXPECT_EQ(WTERMSIG(status), c.signal);

        const std::string message = read_file(err);
        const size_t last = message.rfind("korva-lu: stopped by ");
        ASSERT_NE(last, std::string::npos) << message;
        EXPECT_EQ(message.find('\n', last), message.size() - 1) << message;
        EXPECT_TRUE(staging_folders(root_).empty());
        if (c.list) {
            std::set<std::string> folders = names_in(dir);
            // The index lists exactly the loops in place.
            EXPECT_EQ(folders.erase("index.json") + folders.erase("index.csv"), folders.empty() ? 0u : 2u);
            if (!folders.empty()) {
                EXPECT_EQ(line_count(read_file(dir / "index.json")), 2u + folders.size());
            }
            for (const std::string& f : folders) EXPECT_EQ(names_in(dir / f).size(), 5u) << f;
            EXPECT_EQ(fs::exists(dir), !folders.empty());  // --out was made for the run
            EXPECT_NE(message.find(" " + std::to_string(folders.size()) + " of 40 loops written"), std::string::npos)
                << message;
            if (c.signal != SIGPIPE) {
                EXPECT_EQ(line_count(read_file(out)), folders.size());
            }
        } else {
            const auto now = contents(dir);
            EXPECT_TRUE(now == before || now == fresh);
        }
    }
}

// Two runs into one folder at once end with one whole render, never a mix
// of the two, both into a new folder and into one beside a file of the user's.
TEST_F(OutputFolderTest, TwoRunsIntoOneFolderEndWithOneWholeRender) {
    const auto one = reference({"--rate", "16000", "--beat", "1"}), two = reference({"--rate", "16000", "--beat", "2"});
    const fs::path dir = root_ / "out";
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        if (round == 2) std::ofstream(dir / "notes.txt") << "notes";
        std::vector<Child> children;
        for (const char* beat : {"1", "2"})
            children.push_back(spawn({"render", "--rate", "16000", "--beat", beat, "--out", dir.string()}, cwd(),
                                     root_ / "capture" / (std::string("out") + beat),
                                     root_ / "capture" / (std::string("err") + beat)));
        for (const Child& child : children) {
            const int status = finish(child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        auto now = contents(dir);
        if (round >= 2) {
            EXPECT_EQ(now["notes.txt"], "notes");
        }
        now.erase("notes.txt");
        EXPECT_TRUE(now == one || now == two);
        EXPECT_TRUE(staging_folders(root_).empty());
    }
}

// A commit that fails half way (a file the program cannot move: here made
// immutable) leaves the old folder whole; in a list, the loops before it stay
// and are what stdout lists.
TEST_F(OutputFolderTest, AFailedCommitLeavesTheOldFolderWhole) {
    const fs::path dir = root_ / "out";
    const fs::path single = dir / "single", stuck = dir / "soul-4";
    for (const fs::path& d : {single, stuck}) {
        ASSERT_EQ(run({"render", "--rate", "8000", "--beat", "9", "--midi", "--out", d.string()}).status, 0);
        std::ofstream(d / "notes.txt") << "notes";  // so the folder is replaced file by file
    }
    const auto before = contents(stuck);
    const std::string immutable = "chattr +i " + shell_quoted((stuck / "music.wav").string()) + " 2>/dev/null";
    if (std::system(immutable.c_str()) != 0) GTEST_SKIP() << "no immutable files here";
    ASSERT_EQ(std::system(("chattr +i " + shell_quoted((single / "music.wav").string())).c_str()), 0);

    const Outcome alone = run({"render", "--rate", "8000", "--beat", "2", "--out", single.string()});
    const Outcome list = run({"render", "--rate", "8000", "--beat", "1-6", "--jobs", "3", "--out", dir.string()});
    for (const fs::path& d : {single, stuck})
        std::system(("chattr -i " + shell_quoted((d / "music.wav").string())).c_str());

    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(line_count(alone.err), 1u) << alone.err;
    EXPECT_NE(alone.err.find("single"), std::string::npos) << alone.err;
    EXPECT_TRUE(contents(single) == before);

    EXPECT_EQ(list.status, 1);
    EXPECT_NE(list.err.find("soul-4"), std::string::npos) << list.err;
    EXPECT_NE(list.err.find("3 of 6 loops written"), std::string::npos) << list.err;
    EXPECT_EQ(line_count(list.out), 3u) << list.out;
    for (const char* f : {"soul-1", "soul-2", "soul-3"}) EXPECT_NE(list.out.find(f), std::string::npos) << f;
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"index.csv", "index.json", "single", "soul-1", "soul-2", "soul-3",
                                                    "soul-4"}));
    EXPECT_EQ(line_count(read_file(dir / "index.json")), 2u + 3u);  // the three loops written, between [ and ]
    EXPECT_TRUE(contents(stuck) == before);
    EXPECT_TRUE(staging_folders(root_).empty());
}

// No memory, no threads, a file size limit: one line, status 1, and nothing
// left behind, neither the folder nor a staging folder.
TEST_F(OutputFolderTest, ResourceFailuresEndWithOneLineAndLeaveNothing) {
    struct Case {
        const char* what;
        std::string wrapper;
        std::vector<std::string> args;
        std::vector<std::string> named;
    };
    const std::string nobody = as_unprivileged();
    const std::vector<Case> cases = {
        {"out of memory", "prlimit --as=400000000", {"--rate", "384000", "--jobs", "1"}, {"out of memory"}},
        {"out of memory in a list",
         "prlimit --as=400000000",
         {"--rate", "384000", "--beat", "1-2"},
         {"out of memory", "0 of 2 loops written"}},
        {"no thread for a loop's pieces", nobody + " prlimit --nproc=1", {"--rate", "8000", "--jobs", "3"}, {"thread"}},
        {"no thread for a list", nobody + " prlimit --nproc=1", {"--rate", "8000", "--beat", "1-3"}, {"thread"}},
        {"a file size limit", "prlimit --fsize=1000000", {"--rate", "8000"}, {"File too large", "/mix.wav\""}},
    };
    const fs::path shared = root_ / "shared";
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 0777);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--out", (shared / "out").string()});
        const Outcome r = run(args, c.wrapper);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
        for (const std::string& word : c.named) EXPECT_NE(r.err.find(word), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(".korva-lu"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(shared));
    }
}

// An explicit --jobs above what the memory holds is lowered, with a line.
TEST_F(OutputFolderTest, JobsAboveTheMemoryAreLowered) {
    const fs::path dir = root_ / "out";
    const Outcome r =
        run({"render", "--rate", "8000", "--beat", "1-12", "--jobs", "64", "--out", dir.string()}, "prlimit --as=1000000000");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("korva-lu: --jobs 64 lowered to "), std::string::npos) << r.err;
    EXPECT_EQ(names_in(dir).size(), 12u + 2u);  // and the index
}

// A folder that exists but cannot be replaced is refused before any render:
// status 2, one line, nothing written.
TEST_F(OutputFolderTest, AFolderThatCannotBeReplacedIsRefusedFirst) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare;
        std::vector<std::string> args;  // the output folder comes last
        std::string wrapper;
        const char* named;
    };
    const std::vector<Case> cases = {
        {"a folder in the way of music.wav", [](const fs::path& d) { fs::create_directories(d / "music.wav"); },
         {"render", "--rate", "8000", "--out"}, "", "music.wav"},
        {"two loops of a list reaching one folder through a link",
         [](const fs::path& d) {
             fs::create_directories(d / "soul-1");
             fs::create_directory_symlink(d / "soul-1", d / "soul-2");
         },
         {"render", "--rate", "8000", "--beat", "1-3", "--out"}, "", "soul-2"},
        {"a shared folder whose file belongs to another user",
         [](const fs::path& d) {
             fs::create_directories(d);
             ::chmod(d.c_str(), 01777);
             std::ofstream(d / "mix.wav") << "theirs";
             if (!is_root()) return;
             ::chown((d / "mix.wav").c_str(), 0, 0);
         },
         {"render", "--rate", "8000", "--out"}, as_unprivileged(), "mix.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.wrapper.empty() && std::string(c.what).find("another user") != std::string::npos) continue;
        const fs::path dir = root_ / "out";
        fs::remove_all(dir);
        c.prepare(dir);
        const auto before = names_in(dir);
        std::vector<std::string> args = c.args;
        args.push_back(dir.string());
        const Outcome r = run(args, c.wrapper);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(names_in(dir), before);
        EXPECT_TRUE(staging_folders(root_).empty());
    }
}

}  // namespace
