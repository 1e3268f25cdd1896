#include "midi_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "smf_bytes.hpp"
#include "usage_error.hpp"

namespace korva::cli {

void write_midi(const std::filesystem::path& path, const RenderedLoop& loop, float sample_rate,
                const std::string& title, const std::filesystem::path& shown_path) {
    const std::filesystem::path& shown = shown_path.empty() ? path : shown_path;
    const std::vector<uint8_t> bytes = smf_bytes(midi_tracks(loop, sample_rate, title));
    const auto fail = [&] { throw WriteError("cannot write \"" + shown.string() + "\": " + std::strerror(errno)); };
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail();
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t done = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = EIO;
            const int e = errno;
            ::close(fd);
            errno = e;
            fail();
        }
        at += static_cast<size_t>(done);
    }
    if (::close(fd) != 0) fail();
}

}  // namespace korva::cli
