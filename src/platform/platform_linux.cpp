// Linux services behind platform.h.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>
#include <string_view>
#include <thread>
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
            // The kernel cannot hand over a path longer than its own limit (4096).
            return errno == ENAMETOOLONG ? module_path_status::too_long
                                         : module_path_status::unavailable;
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

class file_descriptor {
public:
    file_descriptor() = default;
    ~file_descriptor() { close(); }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;

    int get() const { return fd_; }
    void reset(int fd) {
        close();
        fd_ = fd;
    }
    // False when the system reports an error (a write it could not finish, say).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_ = -1;
};

enum class open_result { opened, missing, unusable };

// Opens the file at path with flags if it is a regular file of at most profile_size_limit bytes.
// Checked before opening, so that no device or FIFO is ever opened, and again on what was opened
// (never waiting: O_NONBLOCK), in case the name changed hands in between.
open_result open_regular(const char* path, int flags, file_descriptor& file, struct stat& info) {
    if (::stat(path, &info) != 0) {
        return errno == ENOENT ? open_result::missing : open_result::unusable;
    }
    if (!S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(profile_size_limit)) {
        return open_result::unusable;
    }
    file.reset(::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        return errno == ENOENT ? open_result::missing : open_result::unusable;
    }
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return open_result::unusable;
    }
    return open_result::opened;
}

// Our writers hold a settings file for a few system calls; a lock held much longer belongs to
// some other program, and the file is then left alone rather than waited for. Where the file
// system has no locks, the file is used without.
constexpr auto lock_patience = std::chrono::milliseconds(250);

bool lock_file(int fd, int operation) {
    const auto deadline = std::chrono::steady_clock::now() + lock_patience;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The whole file, or false when it cannot be read or holds more than profile_size_limit bytes
// (it may have grown since it was opened).
bool read_bounded(int fd, std::string& bytes) {
    bytes.clear();
    char chunk[4096];
    while (bytes.size() <= profile_size_limit) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(bytes.size()));
        if (n > 0) {
            bytes.append(chunk, static_cast<size_t>(n));
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return false;
}

bool pwrite_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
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

// The text of the settings file at path, read while no writer of ours is changing it.
open_result read_profile(const char* path, profile_text& text) {
    file_descriptor file;
    struct stat info {};
    const open_result opened = open_regular(path, O_RDONLY, file, info);
    if (opened != open_result::opened) {
        return opened;
    }
    std::string bytes;
    if (!lock_file(file.get(), LOCK_SH) || !read_bounded(file.get(), bytes)) {
        return open_result::unusable;
    }
    std::optional<profile_text> decoded = profile_decode(bytes);
    if (!decoded) {
        return open_result::unusable;
    }
    text = std::move(*decoded);
    return open_result::opened;
}

int32_t value_in(const profile_text& text, const char* section, const char* key,
                 int32_t default_value) {
    const std::optional<std::string_view> value = profile_find_value(text.text, section, key);
    return value ? profile_parse_int(*value) : default_value;
}

// A settings file open for update and locked against our other readers and writers, with the
// bytes and the text it held when the lock was taken.
struct profile_update {
    file_descriptor file;
    bool created = false;
    std::string bytes;
    profile_text text;
};

// Opens the settings file at path for update, or creates it when there is none.
bool open_or_create(const char* path, profile_update& update, struct stat& info) {
    // Twice: a file that appears between finding none and creating one is opened instead.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const open_result opened = open_regular(path, O_RDWR, update.file, info);
        if (opened == open_result::unusable) {
            return false;
        }
        update.created = opened == open_result::missing;
        if (!update.created) {
            return true;
        }
        update.file.reset(::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
        if (update.file.get() >= 0) {
            return ::fstat(update.file.get(), &info) == 0;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool open_for_update(const char* path, profile_update& update) {
    struct stat info {};
    if (!open_or_create(path, update, info)) {
        return false;
    }
    // A file without any write permission is read-only for every user, as on systems with a
    // read-only attribute; opening it for update does not stop root.
    if (!update.created && (info.st_mode & 0222) == 0) {
        return false;
    }
    if (!lock_file(update.file.get(), LOCK_EX)) {
        return false;
    }
    // The name may have gone to another file meanwhile (an editor saving its copy under it):
    // that one is not ours to change.
    struct stat now {};
    if (::stat(path, &now) != 0 || now.st_dev != info.st_dev || now.st_ino != info.st_ino) {
        return false;
    }
    if (!read_bounded(update.file.get(), update.bytes)) {
        return false;
    }
    std::optional<profile_text> decoded = profile_decode(update.bytes);
    if (!decoded) {
        return false;
    }
    update.text = std::move(*decoded);
    return true;
}

// The file is rewritten in place, not replaced by a new one: links to it (symbolic or hard),
// its owner, permissions and other attributes all stay, and an editor that saves its copy under
// the name meanwhile keeps its copy (the write lands in the file that copy replaced). A write
// that fails half-way (a full disk) puts the old content back.
bool store(const char* path, profile_update& update, const char* section, const char* key,
           const char* value) {
    update.text.text = profile_set_value(update.text.text, section, key, value);
    const std::optional<std::string> bytes = profile_encode(update.text);
    bool stored = false;
    if (bytes) {
        const int fd = update.file.get();
        stored = *bytes == update.bytes ||
                 (pwrite_all(fd, *bytes) &&
                  ::ftruncate(fd, static_cast<off_t>(bytes->size())) == 0 && ::fsync(fd) == 0);
        if (!stored) {
            if (pwrite_all(fd, update.bytes) &&
                ::ftruncate(fd, static_cast<off_t>(update.bytes.size())) == 0) {
                ::fsync(fd);
            }
        }
    }
    if (!stored && update.created) {
        ::unlink(path);  // no empty file of ours is left behind
    }
    return update.file.close() && stored;
}

}  // namespace

int32_t profile_read_int(const char* section, const char* key, int32_t default_value,
                         const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr) {
        return default_value;
    }
    profile_text text;
    if (read_profile(path, text) != open_result::opened) {
        return default_value;
    }
    return value_in(text, section, key, default_value);
}

bool profile_write_string(const char* section, const char* key, const char* value,
                          const char* path) {
    if (section == nullptr || key == nullptr || value == nullptr || path == nullptr ||
        !profile_can_store(section, key, value)) {
        return false;
    }
    profile_update update;
    return open_for_update(path, update) && store(path, update, section, key, value);
}

int32_t profile_read_int_repairing(const char* section, const char* key, int32_t default_value,
                                   int32_t low, int32_t high, const char* replacement,
                                   const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr) {
        return default_value;
    }
    // Reading alone needs no write access and serves every file whose value is usable.
    profile_text text;
    const open_result read = read_profile(path, text);
    if (read == open_result::unusable) {
        return default_value;  // and nothing would be written either
    }
    const int32_t value =
        read == open_result::opened ? value_in(text, section, key, default_value) : default_value;
    if ((value >= low && value <= high) || replacement == nullptr ||
        !profile_can_store(section, key, replacement)) {
        return value;
    }
    // Decided again on the file as it is under the lock: a value another writer made usable
    // since the first reading stays.
    profile_update update;
    if (!open_for_update(path, update)) {
        return value;
    }
    const int32_t now = value_in(update.text, section, key, default_value);
    if (now >= low && now <= high) {
        return now;
    }
    store(path, update, section, key, replacement);
    return now;
}

bool append_whole(const char* path, std::string_view bytes) {
    if (path == nullptr) {
        return false;
    }
    struct stat info {};
    if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        return false;  // not even opened: a device could act on it
    }
    // O_NONBLOCK: a FIFO put there since fails at once (no reader) or is refused below.
    file_descriptor file;
    file.reset(
        ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    ssize_t n = 0;
    do {
        n = ::write(file.get(), bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && static_cast<size_t>(n) == bytes.size()) {
        return file.close();
    }
    if (n > 0) {
        // The part that got in ends where the file offset now stands. It is cut off unless
        // another program appended after it.
        const off_t end = ::lseek(file.get(), 0, SEEK_CUR);
        struct stat now {};
        if (end >= n && ::fstat(file.get(), &now) == 0 && now.st_size == end) {
            if (::ftruncate(file.get(), end - n) != 0) {
                // Nothing more can be done for the file.
            }
        }
    }
    return false;
}

}  // namespace vornak::platform
