#pragma once
// One file of the drag cache while it is written, and what the cache asks of
// the system: the file is made new under a hidden name beside its final one
// (never through a link), put under the final name only when whole, and
// removed on any failure. Paths in and out are UTF-8.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace korva::plugin::drag {

std::filesystem::path path_of_utf8(const std::string& utf8);
std::string utf8_of(const std::filesystem::path& path);

class CacheFile {
public:
    // Throws std::runtime_error "Drag files not written: <reason>".
    CacheFile(const std::filesystem::path& folder, const std::string& name);
    ~CacheFile();  // removes the partial file unless committed
    CacheFile(const CacheFile&) = delete;
    CacheFile& operator=(const CacheFile&) = delete;

    void write(std::span<const uint8_t> bytes);
    // Closes it and puts it under its name.
    void commit();

private:
    [[noreturn]] void fail(const std::string& reason);
    void close_handle();

    std::filesystem::path temp_, final_;
    intptr_t handle_ = -1;
};

// Bytes free to this user on the disk of `folder`; UINT64_MAX when unknown.
uint64_t free_bytes(const std::filesystem::path& folder);
// The calling thread below the host's threads: a drag waits, the audio does not.
void lower_thread_priority();

}  // namespace korva::plugin::drag
