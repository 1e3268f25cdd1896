#include "sha256.hpp"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "staged_folder.hpp"

namespace korva::cli {

std::optional<FileDigest> digest_fd(int fd) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    std::vector<uint8_t> block(1 << 20);
    FileDigest d;
    while (true) {
        const ssize_t n = ::pread(fd, block.data(), block.size(), static_cast<off_t>(d.size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        sha256_update(&ctx, static_cast<size_t>(n), block.data());
        d.size += static_cast<uint64_t>(n);
    }
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    static constexpr char HEX[] = "0123456789abcdef";
    for (const uint8_t b : digest) {
        d.sha256 += HEX[b >> 4];
        d.sha256 += HEX[b & 15];
    }
    return d;
}

std::optional<FileDigest> digest_file(const std::filesystem::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return digest_fd(fd.get());
}

}  // namespace korva::cli
