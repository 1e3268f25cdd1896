#pragma once
// A list render's index: index.json and index.csv in its output folder, one
// row per loop on disk with its facts and each file's size and SHA-256. It is
// rewritten as loops are put in place, each file renamed over the old one, so
// that it never names a loop that is not on disk; with --resume it tells
// which loops are already complete.
#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "render_options.hpp"
#include "staged_folder.hpp"
#include "summary.hpp"

namespace korva::cli {

inline constexpr const char* INDEX_JSON = "index.json";
inline constexpr const char* INDEX_CSV = "index.csv";

// One row as read back from index.json.
struct IndexRow {
    std::string style_id;  // its "sound"
    uint32_t beat = 0;
    double tempo = 0.0;
    std::string key;
    uint32_t rate = 0;
    std::string format, options, folder;
    std::vector<Summary::File> files;
};

// The rows of `dir`/index.json; nothing if there is none. Throws UsageError
// if it cannot be read or is not an index.
std::optional<std::vector<IndexRow>> read_index(const std::filesystem::path& dir);

class CatalogueIndex {
public:
    // Checks that the index files can be written into the list's folder and,
    // with --resume, reads the old index and looks at every loop it lists
    // (their files' digests, on `threads` threads). Throws UsageError.
    CatalogueIndex(const RenderOptions& options, unsigned threads);

    // The loops still to render, as the options of a render of those alone.
    const RenderOptions& remaining() const { return remaining_; }
    size_t complete() const { return complete_; }
    // Where the index files are staged, for the clean-up of killed runs.
    const std::filesystem::path& staging_parent() const { return dest_.staging_parent; }

    // Records the n-th remaining loop, now on disk, and rewrites the index
    // (or, while the index is large next to the time between loops, leaves
    // that to a later call). Throws WriteError.
    void add(size_t n, const Summary& summary);
    // Writes what add left unwritten. Throws WriteError.
    void finish();

private:
    void write();

    const RenderOptions& options_;
    Destination dest_;
    RenderOptions remaining_;
    std::vector<size_t> place_;              // each remaining loop's place in the list
    std::vector<std::string> json_, csv_;    // each loop's row, empty while it is not on disk
    size_t complete_ = 0;
    bool unwritten_ = false;
    std::chrono::steady_clock::time_point last_{};
    std::chrono::steady_clock::duration took_{};
};

// korva-lu verify DIR: every file of DIR's index against its size and
// digest. Prints each file that is missing or changed and a last line; true
// if all match. Throws UsageError without an index, or with a damaged one.
bool run_verify(const std::filesystem::path& dir, std::ostream& out);

}  // namespace korva::cli
