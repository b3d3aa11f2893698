// Linux services behind platform.h.
#include <fcntl.h>
#include <pwd.h>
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

#include "platform/host_files.h"
#include "platform/platform.h"
#include "platform/profile_file.h"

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

bool create_private_directory(const char* path) {
    return ::mkdir(path, 0700) == 0;
}

namespace {

// The folder a path names its file in: "." for a bare name, "/" for one in the root.
std::string folder_of(const char* path) {
    const std::string_view p(path);
    const size_t last = p.rfind('/');
    return last == std::string_view::npos ? "." : last == 0 ? "/" : std::string(p.substr(0, last));
}

}  // namespace

bool executable_folder_is_own(const std::string& module_path) {
    const std::string folder = folder_of(module_path.c_str());
    if (is_system_folder(folder)) {
        return false;
    }
    // Root may write any folder; one without any write permission is read-only all the same,
    // as a file without any is to the settings writer.
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && (info.st_mode & 0222) != 0 &&
           ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

namespace {

// The home folder: HOME, or the user database's entry of the user the process acts as. One that
// does not exist is none (a service's /nonexistent, say): it is not the library's to make.
std::string home_folder() {
    std::string home;
    if (const char* variable = ::secure_getenv("HOME"); variable != nullptr && variable[0] == '/') {
        home = variable;
    } else {
        const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr) {
            home = found->pw_dir;
        }
    }
    return is_directory(home.c_str()) ? home : std::string();
}

}  // namespace

// secure_getenv: a set-user-ID host would otherwise let its caller choose where it writes.
std::optional<std::string> user_folder_path(user_folder which) {
    const std::string home = home_folder();
    return which == user_folder::config
               ? xdg_folder(::secure_getenv("XDG_CONFIG_HOME"), home.c_str(), ".config")
               : xdg_folder(::secure_getenv("XDG_STATE_HOME"), home.c_str(), ".local/state");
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

// Our readers and writers hold a settings file or the log for a few system calls; a lock held
// longer belongs to some other program, and the file is then left alone rather than waited for.
// Where the file system has no locks, the file is used without.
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

int fd_of(file_handle file) {
    return static_cast<int>(file);
}

class linux_file_steps final : public file_steps {
public:
    // Checked before opening, so that no device or FIFO is ever opened, and again on what was
    // opened (never waiting: O_NONBLOCK), in case the name changed hands in between.
    open_result open(const char* path, file_access access, size_t max_size,
                     file_handle& file) override {
        struct stat info {};
        if (::stat(path, &info) != 0) {
            return errno == ENOENT ? open_result::missing : open_result::unusable;
        }
        if (!S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(max_size)) {
            return open_result::unusable;
        }
        const int flags = access == file_access::read ? O_RDONLY : O_RDWR;
        const int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            return errno == ENOENT ? open_result::missing : open_result::unusable;
        }
        file = fd;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            return open_result::unusable;
        }
        return open_result::opened;
    }

    bool create(const char* path, file_handle& file, bool& exists) override {
        const int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        exists = fd < 0 && errno == EEXIST;
        file = fd < 0 ? no_file : fd;
        return fd >= 0;
    }

    bool lock(file_handle file, file_lock kind) override {
        return lock_file(fd_of(file), kind == file_lock::shared ? LOCK_SH : LOCK_EX);
    }

    bool is_named(file_handle file, const char* path) override {
        struct stat open {};
        struct stat named {};
        return ::fstat(fd_of(file), &open) == 0 && ::stat(path, &named) == 0 &&
               open.st_dev == named.st_dev && open.st_ino == named.st_ino;
    }

    // Systems with a read-only attribute refuse to write such a file to everybody; opening it
    // for update does not stop root.
    bool may_write(file_handle file) override {
        struct stat info {};
        return ::fstat(fd_of(file), &info) == 0 && (info.st_mode & 0222) != 0;
    }

    // The file may have grown since it was opened.
    bool read(file_handle file, size_t max_size, std::string& bytes) override {
        bytes.clear();
        char chunk[4096];
        while (bytes.size() <= max_size) {
            const ssize_t n =
                ::pread(fd_of(file), chunk, sizeof chunk, static_cast<off_t>(bytes.size()));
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

    bool write(file_handle file, std::string_view bytes) override {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pwrite(fd_of(file), bytes.data() + done, bytes.size() - done,
                                       static_cast<off_t>(done));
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

    bool truncate(file_handle file, uint64_t size) override {
        return ::ftruncate(fd_of(file), static_cast<off_t>(size)) == 0;
    }

    bool sync(file_handle file) override { return ::fsync(fd_of(file)) == 0; }

    bool sync_folder(const char* path) override {
        const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        // EINVAL: a file system that keeps its folders durable without being asked.
        const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
        ::close(fd);
        return synced;
    }

    bool publish(const char* from, const char* to, bool& taken, bool& from_remains) override {
        from_remains = true;
        if (::link(from, to) == 0) {
            return true;
        }
        taken = errno == EEXIST;
        if (errno != EPERM && errno != EOPNOTSUPP) {
            return false;
        }
        // A file system without hard links (FAT): renamed instead, which would replace a file
        // that another program saved under the name since the look just before.
        struct stat info {};
        if (::lstat(to, &info) == 0 || errno != ENOENT) {
            taken = true;
            return false;
        }
        from_remains = false;
        return ::rename(from, to) == 0;
    }

    bool remove(const char* path) override { return ::unlink(path) == 0; }

    void close(file_handle file) override { ::close(fd_of(file)); }
};

}  // namespace

file_steps& system_file_steps() {
    static linux_file_steps steps;
    return steps;
}

namespace {

// The write of an append that the file must take whole.
bool append_to(int fd, std::string_view bytes) {
    ssize_t n = 0;
    do {
        n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && static_cast<size_t>(n) == bytes.size()) {
        return true;
    }
    if (n > 0) {
        // The part that got in ends where the file offset now stands. It is cut off unless
        // another program appended after it.
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        struct stat now {};
        if (end >= n && ::fstat(fd, &now) == 0 && now.st_size == end) {
            if (::ftruncate(fd, end - n) != 0) {
                // Nothing more can be done for the file.
            }
        }
    }
    return false;
}

}  // namespace

bool append_whole(const char* path, std::string_view bytes, const char* older_copy,
                  uint64_t size_limit) {
    if (path == nullptr) {
        return false;
    }
    // Three times at most: a file moved away by another writer of ours since it was opened, then
    // one this writer moves away itself.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat info {};
        if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
            return false;  // not even opened: a device could act on it
        }
        // O_NONBLOCK: a FIFO put there since fails at once (no reader) or is refused below.
        file_descriptor file;
        file.reset(
            ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
        if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            !lock_file(file.get(), LOCK_EX)) {
            return false;
        }
        struct stat named {};
        if (::stat(path, &named) != 0 || named.st_dev != info.st_dev ||
            named.st_ino != info.st_ino) {
            continue;
        }
        if (::fstat(file.get(), &info) != 0) {
            return false;
        }
        const auto size = static_cast<uint64_t>(info.st_size);
        if (size > 0 && size + bytes.size() > size_limit) {
            if (older_copy == nullptr || ::rename(path, older_copy) != 0) {
                return false;
            }
            continue;
        }
        return append_to(file.get(), bytes) && file.close();
    }
    return false;
}

}  // namespace vornak::platform
