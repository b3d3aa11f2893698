// Linux services behind platform.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/private_profile.h"

namespace vornak::platform {

module_path_status module_path(std::string& path) {
    path.clear();
    // /proc/self/exe is a link whose target length is not known in advance: grow until it fits.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return module_path_status::unavailable;
        }
        if (static_cast<size_t>(n) < buffer.size()) {
            path.assign(buffer.data(), static_cast<size_t>(n));
            return module_path_status::ok;
        }
        if (buffer.size() >= (size_t{1} << 20)) {
            return module_path_status::too_long;
        }
        buffer.resize(buffer.size() * 2);
    }
}

local_time local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (::localtime_r(&now, &parts) == nullptr) {
        return local_time{1970, 1, 1, 0, 0, 0};
    }
    return local_time{
        static_cast<uint16_t>(parts.tm_year + 1900), static_cast<uint16_t>(parts.tm_mon + 1),
        static_cast<uint16_t>(parts.tm_mday),        static_cast<uint16_t>(parts.tm_hour),
        static_cast<uint16_t>(parts.tm_min),         static_cast<uint16_t>(parts.tm_sec)};
}

bool is_directory(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool create_directory(const char* path) {
    return ::mkdir(path, 0777) == 0;
}

namespace {

enum class read_result { read, missing, failed };

// The whole content of the regular file at path.
read_result read_whole_file(const char* path, std::string& text) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? read_result::missing : read_result::failed;
    }
    struct stat info {};
    read_result result = read_result::read;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result = read_result::failed;
    }
    char chunk[4096];
    while (result == read_result::read) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            text.append(chunk, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            result = read_result::failed;
        }
    }
    ::close(fd);
    return result;
}

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// A new file beside target, its name unique within this process and among processes.
int create_beside(const std::string& target, mode_t mode, std::string& temp_path) {
    static std::atomic<uint32_t> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = target + ".new-" + std::to_string(::getpid()) + "-" +
                    std::to_string(serial.fetch_add(1, std::memory_order_relaxed));
        const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

}  // namespace

int32_t profile_read_int(const char* section, const char* key, int32_t default_value,
                         const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr) {
        return default_value;
    }
    std::string text;
    if (read_whole_file(path, text) != read_result::read) {
        return default_value;
    }
    const std::optional<std::string_view> value = profile_find_value(text, section, key);
    return value ? profile_parse_int(*value) : default_value;
}

// The new content goes to a new file beside the old one, which then takes the old one's name in
// a single rename: a reader sees the old file or the new one, never a part of either.
bool profile_write_string(const char* section, const char* key, const char* value,
                          const char* path) {
    if (section == nullptr || key == nullptr || value == nullptr || path == nullptr ||
        !profile_can_store(section, key, value)) {
        return false;
    }
    // Through a symbolic link the file it names is rewritten; the link stays.
    std::string target(path);
    struct stat info {};
    if (::lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
        char* resolved = ::realpath(path, nullptr);
        if (resolved == nullptr) {
            return false;
        }
        target = resolved;
        std::free(resolved);
    }

    std::string text;
    const read_result old = read_whole_file(target.c_str(), text);
    if (old == read_result::failed) {
        return false;  // never replace what could not be read
    }
    mode_t mode = 0666;  // less the process's umask, for a new file
    if (old == read_result::read) {
        // A file without any write permission is read-only for every user, as on systems
        // with a read-only attribute; the access check alone would not stop root.
        if (::stat(target.c_str(), &info) != 0 || (info.st_mode & 0222) == 0 ||
            ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            return false;
        }
        mode = info.st_mode & 07777;
    }
    const std::string updated = profile_set_value(text, section, key, value);

    std::string temp_path;
    const int fd = create_beside(target, mode, temp_path);
    if (fd < 0) {
        return false;
    }
    bool written = write_all(fd, updated);
    // The creation mode is cut by the umask; an old file's mode is carried over whole, and its
    // owner where the process may give it away (only a privileged one can).
    if (written && old == read_result::read) {
        written = ::fchmod(fd, mode) == 0;
        if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
            // The new file stays the writer's own; its mode still matches the old one.
        }
    }
    written = written && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temp_path.c_str(), target.c_str()) != 0) {
        ::unlink(temp_path.c_str());
        return false;
    }
    return true;
}

}  // namespace vornak::platform
