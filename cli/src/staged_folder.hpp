#pragma once
// An output folder whose files appear together or not at all: each file is
// written under a temporary name in the folder and renamed when all are done.
#include <filesystem>
#include <string>
#include <vector>

namespace korva::cli {

class StagedFolder {
public:
    // Creates the folder if it is missing and checks that a file can be made
    // in it; throws UsageError otherwise. Nothing is left behind on failure.
    explicit StagedFolder(std::filesystem::path dir);
    // Removes whatever was staged but not committed, and the folder itself if
    // this object created it and it is still empty.
    ~StagedFolder();
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    // The temporary path to write the file `name` to.
    std::filesystem::path stage(const std::string& name);
    // Gives every staged file its final name; throws WriteError on failure.
    void commit();

    const std::filesystem::path& dir() const { return dir_; }

private:
    struct Staged {
        std::filesystem::path temporary, final;
    };
    std::filesystem::path temporary_for(const std::string& name) const;
    void discard() noexcept;

    std::filesystem::path dir_;
    std::filesystem::path created_top_;  // outermost folder this object created, if any
    std::vector<Staged> staged_;
};

}  // namespace korva::cli
