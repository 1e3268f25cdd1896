#include "cache_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace korva::plugin::drag {

namespace {

#ifdef _WIN32
std::string last_error_text() {
    const DWORD code = GetLastError();
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                   MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.' || s.back() == ' ')) s.pop_back();
    return s.empty() ? "error " + std::to_string(code) : s;
}
std::string process_id() { return std::to_string(GetCurrentProcessId()); }
#else
std::string last_error_text() { return std::strerror(errno); }
std::string process_id() { return std::to_string(::getpid()); }
#endif

}  // namespace

fs::path path_of_utf8(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8_of(const fs::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

CacheFile::CacheFile(const fs::path& folder, const std::string& name)
    : temp_(folder / path_of_utf8("." + name + "." + process_id() + ".partial")), final_(folder / path_of_utf8(name)) {
    std::error_code ignored;
    fs::remove(temp_, ignored);  // left by an earlier run of this process id
#ifdef _WIN32
    const HANDLE h = CreateFileW(temp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("Drag files not written: " + last_error_text());
    handle_ = reinterpret_cast<intptr_t>(h);
#else
    handle_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (handle_ < 0) throw std::runtime_error("Drag files not written: " + last_error_text());
#endif
}

CacheFile::~CacheFile() {
    if (final_.empty()) return;
    close_handle();
    std::error_code ignored;
    fs::remove(temp_, ignored);
}

void CacheFile::close_handle() {
    if (handle_ == -1) return;
#ifdef _WIN32
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
    ::close(static_cast<int>(handle_));
#endif
    handle_ = -1;
}

void CacheFile::fail(const std::string& reason) { throw std::runtime_error("Drag files not written: " + reason); }

void CacheFile::write(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
#ifdef _WIN32
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), size_t{1} << 30));
        DWORD done = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), chunk, &done, nullptr) || done == 0)
            fail(last_error_text());
#else
        const ssize_t done = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) fail(done < 0 ? last_error_text() : "nothing written");
#endif
        bytes = bytes.subspan(static_cast<size_t>(done));
    }
}

void CacheFile::commit() {
#ifdef _WIN32
    const bool closed = CloseHandle(reinterpret_cast<HANDLE>(handle_)) != 0;
    handle_ = -1;
    if (!closed) fail(last_error_text());
    if (!MoveFileExW(temp_.c_str(), final_.c_str(), MOVEFILE_REPLACE_EXISTING)) fail(last_error_text());
#else
    const int closed = ::close(static_cast<int>(handle_));
    handle_ = -1;
    if (closed != 0) fail(last_error_text());
    if (::rename(temp_.c_str(), final_.c_str()) != 0) fail(last_error_text());
#endif
    final_.clear();
}

uint64_t free_bytes(const fs::path& folder) {
#ifdef _WIN32
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return available.QuadPart;
#else
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) == 0)
        return static_cast<uint64_t>(disk.f_bavail) * static_cast<uint64_t>(disk.f_frsize);
#endif
    return UINT64_MAX;
}

void lower_thread_priority() {
#ifdef _WIN32
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
    setpriority(PRIO_PROCESS, 0, 10);
#endif
}

}  // namespace korva::plugin::drag
