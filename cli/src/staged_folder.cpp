#include "staged_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "shown_text.hpp"
#include "stop_signals.hpp"
#include "usage_error.hpp"

namespace fs = std::filesystem;

namespace korva::cli {

namespace {

// Staging folders are named .korva-lu-<process id>-XXXXXX.
constexpr std::string_view STAGING_PREFIX = ".korva-lu-";

std::string in_quotes(const fs::path& path) {
    std::string text(1, '"');
    text += path.string();
    text += '"';
    return text;
}

std::string cannot_write(const fs::path& dir, const std::string& why) {
    return "output folder " + in_quotes(dir) + " cannot be written: " + why;
}

std::string cannot_replace(const fs::path& dir, const std::string& why) {
    return "output folder " + in_quotes(dir) + " cannot be replaced: " + why;
}

std::string cannot_commit(const fs::path& dir, const std::string& why) {
    return "cannot put the new files in place in " + in_quotes(dir) + " (the folder is as it was): " + why;
}

std::string error_text(int error) { return std::strerror(error); }

// Read once, before any thread starts: umask can only be read by setting it.
mode_t process_umask() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

std::string staging_template(const fs::path& parent) {
    return (parent / (std::string(STAGING_PREFIX) + std::to_string(::getpid()) + "-XXXXXX")).string();
}

int open_folder(const fs::path& path, int flags = 0) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
}

std::vector<std::string> entries(int dirfd) {
    std::vector<std::string> names;
    const int copy = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return names;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Everything inside a folder the program made, never following a link.
void remove_inside(int dirfd) noexcept {
    for (const std::string& name : entries(dirfd)) {
        struct stat st {};
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                remove_inside(sub);
                ::close(sub);
            }
            ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dirfd, name.c_str(), 0);
        }
    }
}

bool is_file_or_link(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode); }

// Serialises the commits of every run into one parent folder. Held only while
// files are renamed, so two runs aimed at one folder both render, and the one
// that commits last is what stays, whole.
class FolderLock {
public:
    explicit FolderLock(const fs::path& folder) : fd_(open_folder(folder)) {
        if (fd_.get() < 0) return;  // an unreadable folder cannot be locked; renames still work
        const auto start = std::chrono::steady_clock::now();
        bool told = false;
        while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            stop_point();
            if (!told && std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) {
                const std::string line =
                    "korva-lu: waiting for another run writing into " + escaped(in_quotes(folder)) + "\n";
                std::fputs(line.c_str(), stderr);
                told = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Makes a finished rename survive a power cut.
    void sync() const {
        if (fd_.get() >= 0) ::fsync(fd_.get());
    }

private:
    UniqueFd fd_;
};

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() { close(); }

bool UniqueFd::close() {
    if (fd_ < 0) return true;
    const int fd = release();
    return ::close(fd) == 0;
}

std::string OutputFile::fd_path() const { return "/proc/self/fd/" + std::to_string(fd_.get()); }

void OutputFile::finish() {
    // No fdatasync: it doubled the time of a list, and a loop lost to a power
    // cut is rendered again to the same bytes.
    if (!fd_.close())
        throw WriteError("cannot write " + in_quotes(shown_) + ": " + error_text(errno));
}

// --- checking before the run ---------------------------------------------

int DestinationCheck::probe(const fs::path& dir) {
    const auto known = probed_.find(dir);
    if (known != probed_.end()) return known->second;
    std::string name = staging_template(dir);
    int result = 0;
    if (::mkdtemp(name.data()) == nullptr)
        result = errno;
    else
        ::rmdir(name.c_str());
    probed_[dir] = result;
    return result;
}

Destination DestinationCheck::check(const fs::path& dir) {
    process_umask();
    Destination d{dir, {}, {}};
    std::error_code ec;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT) throw UsageError(cannot_write(dir, error_text(errno)));
        // A new folder: the nearest folder that exists on the way must take it.
        d.real = fs::weakly_canonical(fs::absolute(dir, ec), ec);
        if (ec) throw UsageError(cannot_write(dir, ec.message()));
        d.staging_parent = d.real.parent_path();
        fs::path existing = d.staging_parent;
        struct stat up {};
        while (::stat(existing.c_str(), &up) != 0) {
            if (errno != ENOENT || existing == existing.parent_path())
                throw UsageError(cannot_write(dir, error_text(errno)));
            existing = existing.parent_path();
        }
        if (!S_ISDIR(up.st_mode)) throw UsageError(cannot_write(dir, error_text(ENOTDIR)));
        if (const int e = probe(existing)) throw UsageError(cannot_write(dir, error_text(e)));
        return d;
    }
    if (!S_ISDIR(st.st_mode)) throw UsageError(cannot_write(dir, "it is not a folder"));
    d.real = fs::canonical(dir, ec);
    if (ec) throw UsageError(cannot_write(dir, ec.message()));

    // Its files of ours must be movable, and files must be makeable in it.
    if (::faccessat(AT_FDCWD, d.real.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        throw UsageError(cannot_write(dir, error_text(errno)));
    const bool sticky = (st.st_mode & S_ISVTX) != 0;
    const uid_t me = ::geteuid();
    for (const std::string& name : names_) {
        struct stat file {};
        if (::lstat((d.real / name).c_str(), &file) != 0) {
            if (errno == ENOENT) continue;
            throw UsageError(cannot_replace(dir, error_text(errno)));
        }
        if (!is_file_or_link(file))
            throw UsageError(cannot_replace(dir, "\"" + name + "\" in it is not a file"));
        if (sticky && me != 0 && file.st_uid != me && st.st_uid != me)
            throw UsageError(cannot_replace(dir, "\"" + name +
                                                     "\" in it belongs to another user, and only they or the "
                                                     "folder's owner may move it"));
    }

    // Staging beside the folder lets it be swapped whole; inside it, when the
    // parent takes no new folder or lies on another file system.
    const fs::path parent = d.real.parent_path();
    struct stat above {};
    const bool beside = parent != d.real && ::stat(parent.c_str(), &above) == 0 && above.st_dev == st.st_dev;
    if (beside && probe(parent) == 0) {
        d.staging_parent = parent;
    } else if (const int e = probe(d.real); e == 0) {
        d.staging_parent = d.real;
    } else {
        throw UsageError(cannot_write(dir, error_text(e)));
    }
    return d;
}

// --- folders on the way ----------------------------------------------------

MadeFolders::~MadeFolders() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
        if (::rmdir(it->c_str()) != 0) break;
}

void MadeFolders::make(const fs::path& dir) {
    std::vector<fs::path> missing;
    struct stat st {};
    for (fs::path p = dir; ::stat(p.c_str(), &st) != 0 && errno == ENOENT; p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0)
            made_.push_back(*it);
        else if (errno != EEXIST)
            throw WriteError(cannot_write(*it, error_text(errno)));
    }
}

// --- staging folders of runs that are gone -----------------------------------

namespace {

// The process id in a leftover's name, if its process is gone.
bool gone(const std::string& digits) {
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const long pid = std::strtol(digits.c_str(), nullptr, 10);
    if (pid <= 0 || pid == ::getpid()) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM;
}

// Earlier versions wrote each file as .<name>.<process id>.partial in the
// folder itself and left it there when killed.
void remove_old_partials(const fs::path& dir, const std::vector<std::string>& names) noexcept {
    const UniqueFd fd(open_folder(dir, O_NOFOLLOW));
    if (fd.get() < 0) return;
    constexpr std::string_view SUFFIX = ".partial";
    for (const std::string& entry : entries(fd.get())) {
        if (entry.size() <= SUFFIX.size() + 2 || entry[0] != '.' ||
            entry.compare(entry.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) != 0)
            continue;
        const std::string middle = entry.substr(1, entry.size() - 1 - SUFFIX.size());  // <name>.<pid>
        const size_t dot = middle.rfind('.');
        if (dot == std::string::npos || std::find(names.begin(), names.end(), middle.substr(0, dot)) == names.end() ||
            !gone(middle.substr(dot + 1)))
            continue;
        struct stat st {};
        if (::fstatat(fd.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid())
            ::unlinkat(fd.get(), entry.c_str(), 0);
    }
}

}  // namespace

void remove_dead_staging(const fs::path& parent) noexcept {
    const UniqueFd dir(open_folder(parent));
    if (dir.get() < 0) return;
    const uid_t me = ::geteuid();
    for (const std::string& name : entries(dir.get())) {
        if (name.compare(0, STAGING_PREFIX.size(), STAGING_PREFIX) != 0) continue;
        const std::string rest = name.substr(STAGING_PREFIX.size());
        const size_t dash = rest.find('-');
        if (dash == std::string::npos || !gone(rest.substr(0, dash))) continue;  // or its run lives
        const UniqueFd staging(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (staging.get() < 0) continue;
        struct stat st {};
        if (::fstat(staging.get(), &st) != 0 || st.st_uid != me) continue;
        // A run in another process namespace shows no process here, but still holds its lock.
        if (::flock(staging.get(), LOCK_EX | LOCK_NB) != 0) continue;
        remove_inside(staging.get());
        ::unlinkat(dir.get(), name.c_str(), AT_REMOVEDIR);
    }
}

// --- the staged folder ---------------------------------------------------------

StagedFolder::StagedFolder(Destination dest, std::vector<std::string> names)
    : dest_(std::move(dest)), names_(std::move(names)) {
    std::string path = staging_template(dest_.staging_parent);
    if (::mkdtemp(path.data()) == nullptr) throw WriteError(cannot_write(dest_.shown, error_text(errno)));
    staging_fd_ = UniqueFd(open_folder(path, O_NOFOLLOW));
    if (staging_fd_.get() < 0 || ::flock(staging_fd_.get(), LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::rmdir(path.c_str());
        throw WriteError(cannot_write(dest_.shown, error_text(e)));
    }
    staging_ = path;
}

StagedFolder::~StagedFolder() {
    if (staging_.empty()) return;
    remove_inside(staging_fd_.get());
    ::rmdir(staging_.c_str());
}

OutputFile StagedFolder::create(const std::string& name) {
    const int fd = ::openat(staging_fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw WriteError("cannot write " + in_quotes(dest_.shown / name) + ": " + error_text(errno));
    created_.push_back(name);
    return OutputFile(UniqueFd(fd), dest_.shown / name);
}

void StagedFolder::commit() {
    const fs::path parent = dest_.real.parent_path();
    const FolderLock lock(parent != dest_.real ? parent : dest_.real);
    commit_locked();
    lock.sync();
    remove_old_partials(dest_.real, names_);
}

void StagedFolder::commit_each() {
    const FolderLock lock(dest_.real);
    const UniqueFd dir(open_folder(dest_.real, O_NOFOLLOW));
    if (dir.get() < 0) throw WriteError(cannot_write(dest_.shown, error_text(errno)));
    for (const std::string& name : created_)
        if (::renameat(staging_fd_.get(), name.c_str(), dir.get(), name.c_str()) != 0)
            throw WriteError("cannot put " + in_quotes(dest_.shown / name) + " in place: " + error_text(errno));
    ::fsync(dir.get());
    ::rmdir(staging_.c_str());
    staging_.clear();
    staging_fd_.close();
}

void StagedFolder::commit_locked() {
    const fs::path& real = dest_.real;
    struct stat old {};
    if (::lstat(real.c_str(), &old) != 0) {
        if (errno != ENOENT) throw WriteError(cannot_commit(dest_.shown, error_text(errno)));
        ::fchmod(staging_fd_.get(), 0777 & ~process_umask());
        int done = ::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, real.c_str(), RENAME_NOREPLACE);
        if (done != 0 && errno == EINVAL) done = ::rename(staging_.c_str(), real.c_str());  // no RENAME_NOREPLACE here
        if (done == 0) {
            staging_.clear();
            staging_fd_.close();
            return;
        }
        if (errno != EEXIST && errno != ENOTEMPTY) {
            const int e = errno;
            ::fchmod(staging_fd_.get(), 0700);
            throw WriteError(cannot_commit(dest_.shown, error_text(e)));
        }
        ::fchmod(staging_fd_.get(), 0700);
        if (::lstat(real.c_str(), &old) != 0) throw WriteError(cannot_commit(dest_.shown, error_text(errno)));
    }
    if (!S_ISDIR(old.st_mode)) throw WriteError(cannot_commit(dest_.shown, "it is no longer a folder"));
    if (!exchange_whole(old)) replace_files();
}

// Swaps the staging folder with the old one in one step, where the old one
// holds nothing but our files and is ours. False if that cannot be done; the
// old folder is then as it was.
bool StagedFolder::exchange_whole(const struct stat& old) {
    const fs::path& real = dest_.real;
    if (dest_.staging_parent != real.parent_path() || old.st_uid != ::geteuid()) return false;
    // A shell sitting in the folder (--out .) would be left in the old one, now gone.
    struct stat here {};
    if (::stat(".", &here) == 0 && here.st_dev == old.st_dev && here.st_ino == old.st_ino) return false;
    const auto only_ours = [&](int dirfd) {
        for (const std::string& name : entries(dirfd)) {
            struct stat st {};
            if (std::find(names_.begin(), names_.end(), name) == names_.end() ||
                ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !is_file_or_link(st))
                return false;
        }
        return true;
    };
    {
        const UniqueFd current(open_folder(real, O_NOFOLLOW));
        if (current.get() < 0 || !only_ours(current.get())) return false;
    }
    struct stat mine {};
    if (::fstat(staging_fd_.get(), &mine) != 0) return false;
    if (mine.st_gid != old.st_gid && ::fchown(staging_fd_.get(), static_cast<uid_t>(-1), old.st_gid) != 0)
        return false;
    if (::fchmod(staging_fd_.get(), old.st_mode & 07777) != 0) return false;
    if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, real.c_str(), RENAME_EXCHANGE) != 0) {
        ::fchmod(staging_fd_.get(), 0700);  // a file system without the exchange, or a sticky parent
        return false;
    }
    // The old folder now has the staging name: close it to others, and make
    // sure no file of the user's came into it since the look above.
    const UniqueFd swapped(open_folder(staging_, O_NOFOLLOW));
    if (swapped.get() >= 0) ::fchmod(swapped.get(), 0700);
    if (swapped.get() < 0 || !only_ours(swapped.get())) {
        if (swapped.get() >= 0) ::fchmod(swapped.get(), old.st_mode & 07777);
        if (::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, real.c_str(), RENAME_EXCHANGE) != 0)
            throw WriteError(cannot_commit(dest_.shown, error_text(errno)));
        ::fchmod(staging_fd_.get(), 0700);
        return false;
    }
    // The old render goes; staging_fd_ now names the new folder in place.
    for (const std::string& name : names_) ::unlinkat(swapped.get(), name.c_str(), 0);
    ::rmdir(staging_.c_str());
    staging_.clear();
    staging_fd_.close();
    return true;
}

// One file at a time, for a folder that holds files of the user's: each old
// file of ours is first moved aside into the staging folder, then each new
// one moved in; a failed step moves everything back.
void StagedFolder::replace_files() {
    const UniqueFd dir(open_folder(dest_.real, O_NOFOLLOW));
    if (dir.get() < 0) throw WriteError(cannot_commit(dest_.shown, error_text(errno)));
    if (::mkdirat(staging_fd_.get(), ".old", 0700) != 0) throw WriteError(cannot_commit(dest_.shown, error_text(errno)));
    const UniqueFd aside(::openat(staging_fd_.get(), ".old", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (aside.get() < 0) throw WriteError(cannot_commit(dest_.shown, error_text(errno)));

    std::vector<std::string> moved_out, moved_in;
    const auto fail = [&](const std::string& why) {
        bool all_back = true;
        for (auto it = moved_in.rbegin(); it != moved_in.rend(); ++it)
            all_back &= ::renameat(dir.get(), it->c_str(), staging_fd_.get(), it->c_str()) == 0;
        for (auto it = moved_out.rbegin(); it != moved_out.rend(); ++it)
            all_back &= ::renameat(aside.get(), it->c_str(), dir.get(), it->c_str()) == 0;
        if (all_back) throw WriteError(cannot_commit(dest_.shown, why));
        // An old file that cannot be put back is kept, under a name no cleaner takes.
        const fs::path kept = staging_.parent_path() /
                              (std::string(STAGING_PREFIX) + "kept-" + staging_.filename().string().substr(STAGING_PREFIX.size()));
        if (::rename(staging_.c_str(), kept.c_str()) == 0) staging_.clear();
        throw WriteError("cannot put the new files in place in " + in_quotes(dest_.shown) + ": " + why +
                         "; old files that could not be put back are in " + in_quotes(kept / ".old"));
    };
    for (const std::string& name : names_) {
        struct stat st {};
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            fail(error_text(errno));
        }
        if (!is_file_or_link(st)) fail("\"" + name + "\" in it is not a file");
        if (::renameat(dir.get(), name.c_str(), aside.get(), name.c_str()) != 0)
            fail("\"" + name + "\": " + error_text(errno));
        moved_out.push_back(name);
    }
    for (const std::string& name : created_) {
        if (::renameat(staging_fd_.get(), name.c_str(), dir.get(), name.c_str()) != 0)
            fail("\"" + name + "\": " + error_text(errno));
        moved_in.push_back(name);
    }
    ::fsync(dir.get());
    remove_inside(aside.get());
    ::unlinkat(staging_fd_.get(), ".old", AT_REMOVEDIR);
    ::rmdir(staging_.c_str());
    staging_.clear();
    staging_fd_.close();
}

}  // namespace korva::cli
