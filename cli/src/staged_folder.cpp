/*
 * Holds back the final names of a set of files until all of them have been written. The
 * constructor makes the folder and tries it out, stage records a temporary path beside the final
 * one, and commit does the renaming. Whatever is still recorded when the object dies is removed by
 * discard, which the constructor also calls itself, since a destructor does not run for an object
 * whose constructor threw.
 */
#include "staged_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "usage_error.hpp"

namespace fs = std::filesystem;

namespace korva::cli {

namespace {

std::string cannot_write(const fs::path& dir, const std::string& why) {
    return "output folder \"" + dir.string() + "\" cannot be written: " + why;
}

}  // namespace

StagedFolder::StagedFolder(fs::path dir) : dir_(std::move(dir)) {
    std::error_code ec;
    const bool existed = fs::exists(dir_, ec);
    if (ec) throw UsageError(cannot_write(dir_, ec.message()));
    if (existed && !fs::is_directory(dir_, ec)) throw UsageError(cannot_write(dir_, "it is not a folder"));
    if (!existed) {
        created_top_ = dir_;
        // Climbs to the outermost missing folder: for a/b/c where just a exists, created_top_ ends
        // as a/b.
        for (fs::path up = dir_.parent_path(); !up.empty() && !fs::exists(up, ec); up = up.parent_path())
            created_top_ = up;
        fs::create_directories(dir_, ec);
        if (ec) {
            discard();  // a nested create can fail half-way
            throw UsageError(cannot_write(dir_, ec.message()));
        }
    }
    // Try to make a file: permissions alone don't tell (read-only mounts, ACLs).
    const fs::path probe = temporary_for("probe");
    // O_EXCL makes this fail rather than open a file that already has the name.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Read errno before discard, whose own file calls may change it.
        const std::string why = std::strerror(errno);
        discard();
        throw UsageError(cannot_write(dir_, why));
    }
    ::close(fd);
    fs::remove(probe, ec);
}

StagedFolder::~StagedFolder() { discard(); }

fs::path StagedFolder::temporary_for(const std::string& name) const {
    // Staying in the same folder lets commit rename without copying across file systems.
    return dir_ / ("." + name + "." + std::to_string(::getpid()) + ".partial");
}

fs::path StagedFolder::stage(const std::string& name) {
    staged_.push_back({temporary_for(name), dir_ / name});
    return staged_.back().temporary;
}

void StagedFolder::commit() {
    for (const Staged& file : staged_) {
        std::error_code ec;
        fs::rename(file.temporary, file.final, ec);
        if (ec) throw WriteError("cannot write \"" + file.final.string() + "\": " + ec.message());
    }
    // With both records empty, the destructor's discard has nothing left to remove.
    staged_.clear();
    created_top_.clear();
}

void StagedFolder::discard() noexcept {
    std::error_code ec;
    for (const Staged& file : staged_) fs::remove(file.temporary, ec);
    staged_.clear();
    if (created_top_.empty()) return;
    // Remove the folders made here, innermost first, as long as they are empty.
    for (fs::path p = dir_;; p = p.parent_path()) {
        if (fs::exists(p, ec)) {
            if (!fs::is_empty(p, ec) || ec) break;
            fs::remove(p, ec);
            if (ec) break;
        }
        if (p == created_top_ || p.parent_path() == p || p.parent_path().empty()) break;
    }
    created_top_.clear();
}

}  // namespace korva::cli
