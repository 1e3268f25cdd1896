#pragma once
// The drag cache: the files a drag out of the editor offers, written into
// $XDG_CACHE_HOME/Korva-Lu/drag/ (else ~/.cache/Korva-Lu/drag/; on Windows
// %LOCALAPPDATA%\Korva-Lu\drag\), one folder per loop, byte for byte as
// `korva-lu render --midi` writes them, and trimmed to the newest loops.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drag_out.hpp"

namespace korva::plugin::drag {

using editor::DragOrder;
using editor::DragStatus;

// $XDG_CACHE_HOME/Korva-Lu/drag, else $HOME/.cache/Korva-Lu/drag (on Windows
// %LOCALAPPDATA%\Korva-Lu\drag); empty when neither is set.
std::filesystem::path drag_cache_folder();

// How much the cache keeps: the newest loops, and no more bytes than this
// (the loop being written is always kept).
struct CacheLimit {
    size_t loops = 20;
    uint64_t bytes = 2'000'000'000;
};

// Thrown between two blocks when the order is no longer wanted.
struct Dropped {};

// Progress of one order, 0..1; may throw Dropped to stop it.
using Progress = std::function<void(float)>;

// A rendered loop kept for the next order of the same loop.
struct RenderedDragLoop;

// Writes the order's files into `root`/<loop folder>/ (those already there
// are kept: a file is only ever put under its name whole), then trims the
// cache. Returns the paths; throws std::runtime_error with a line for the
// editor (a full disk) or Dropped. `kept` holds the last loop rendered.
std::vector<std::string> write_drag_files(const DragOrder& order, const std::filesystem::path& root,
                                          const CacheLimit& limit, std::shared_ptr<RenderedDragLoop>& kept,
                                          const Progress& progress = {});

// Removes the oldest loop folders beyond the limit, never `keep`.
void trim_drag_cache(const std::filesystem::path& root, const std::string& keep, const CacheLimit& limit);

// The editor's writer: one background thread that takes the newest order.
class DragCacheWriter final : public editor::DragFiles {
public:
    explicit DragCacheWriter(std::filesystem::path root = drag_cache_folder(), CacheLimit limit = {});
    ~DragCacheWriter() override;
    DragCacheWriter(const DragCacheWriter&) = delete;
    DragCacheWriter& operator=(const DragCacheWriter&) = delete;

    void prepare(const DragOrder& order) override;
    DragStatus status() const override;

private:
    void run();

    std::filesystem::path root_;
    CacheLimit limit_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    DragStatus status_;        // of the newest order; guarded by mutex_
    bool pending_ = false;     // status_.order waits for the thread
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace korva::plugin::drag
