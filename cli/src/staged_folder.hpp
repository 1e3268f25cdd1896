#pragma once
// An output folder written as one unit. Its files are made by the program
// itself, in a private staging folder beside the destination, and put in
// place together when all are written; until then the old folder is whole,
// and after a failure or a stop it stays whole.
//
//   Destination dest = check_destination(dir, names);   // before any work
//   MadeFolders made;  made.make(dest.staging_parent);
//   remove_dead_staging(dest.staging_parent);
//   StagedFolder folder(dest, names);
//   OutputFile f = folder.create("mix.wav");  ... f.finish();
//   folder.commit();
//
// `names` are every file name this kind of output may leave in its folder:
// on commit they are the old render's files, replaced or removed, while any
// other file in the folder is the user's and is never moved.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace korva::cli {

// A file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now; false (errno set) if the close reports an error.
    bool close();

private:
    int fd_ = -1;
};

// A file being written in a staging folder, named in messages by the path it
// will have once committed.
class OutputFile {
public:
    OutputFile(UniqueFd fd, std::filesystem::path shown) : fd_(std::move(fd)), shown_(std::move(shown)) {}
    int fd() const { return fd_.get(); }
    const std::filesystem::path& shown() const { return shown_; }
    // The descriptor as a path, for a library that opens files only by name.
    std::string fd_path() const;
    // Closes the file; throws WriteError if the close reports an error.
    void finish();

private:
    UniqueFd fd_;
    std::filesystem::path shown_;
};

// Where a folder of outputs goes, as found before any work.
struct Destination {
    std::filesystem::path shown;           // as the user named it
    std::filesystem::path real;            // symlinks resolved; need not exist yet
    std::filesystem::path staging_parent;  // beside `real`, or inside it where beside is not possible
};

// Checks folders before a run: each must be a folder that can be made, or an
// existing one whose files among `names` can be replaced. Throws UsageError
// with the reason, and leaves nothing behind.
class DestinationCheck {
public:
    explicit DestinationCheck(std::vector<std::string> names) : names_(std::move(names)) {}
    Destination check(const std::filesystem::path& dir);

private:
    int probe(const std::filesystem::path& dir);  // 0 if a staging folder can be made there, else errno

    std::vector<std::string> names_;
    std::map<std::filesystem::path, int> probed_;  // a list's loops share their parent
};

// Makes the folders missing on the way to a folder, and takes them away again
// when this object goes, if they are still empty.
class MadeFolders {
public:
    MadeFolders() = default;
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;
    ~MadeFolders();
    // Throws WriteError.
    void make(const std::filesystem::path& dir);

private:
    std::vector<std::filesystem::path> made_;  // outermost first
};

// Removes from `parent` the staging folders of runs that are gone (killed, or
// cut off by a power cut). A live run's are never touched: each is locked by
// its run while it lives and named for its process.
void remove_dead_staging(const std::filesystem::path& parent) noexcept;

class StagedFolder {
public:
    // Makes the private staging folder (mode 0700) for `dest`, whose
    // staging_parent must exist. Throws WriteError.
    StagedFolder(Destination dest, std::vector<std::string> names);
    // Takes the staging folder away with what it holds, unless committed.
    ~StagedFolder();
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    // A new file of that name (one of `names`), mode 0644 less the umask;
    // never through a link. Throws WriteError.
    OutputFile create(const std::string& name);

    // Puts every file created in place at once, waiting for another run that
    // is committing into the same parent. The old render's files go away.
    // Throws WriteError, and then the folder is as it was; throws Stopped if
    // stopped while waiting.
    void commit();

    // Puts each file created in place on its own, renamed over the old file of
    // its name: each is whole at every moment, old or new, but they are not
    // put in place together. For files that stand alone and are rewritten
    // often, such as a list's index. Throws WriteError.
    void commit_each();

    const std::filesystem::path& dir() const { return dest_.shown; }

private:
    void commit_locked();
    bool exchange_whole(const struct stat& old);
    void replace_files();

    Destination dest_;
    std::vector<std::string> names_, created_;
    std::filesystem::path staging_;  // empty once committed or given up
    UniqueFd staging_fd_;            // holds the lock that marks the folder as live
};

}  // namespace korva::cli
