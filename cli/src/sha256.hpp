#pragma once
// SHA-256 digests of files, as lowercase hex, through nettle.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korva::cli {

struct FileDigest {
    uint64_t size = 0;
    std::string sha256;  // 64 hex digits
};

// The whole file open on `fd`, read from its start; nothing if a read fails.
std::optional<FileDigest> digest_fd(int fd);
// The file at `path`, never through a link; nothing if it is missing or unreadable.
std::optional<FileDigest> digest_file(const std::filesystem::path& path);

}  // namespace korva::cli
