#include "decode/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "decode/stop_wake.h"

namespace vornak_decode {
namespace {

// How often a FIFO is tried again until its reader comes: the reader's own open waits for us
// meanwhile, so this is all the delay it sees.
constexpr auto fifo_retry = std::chrono::milliseconds(20);

// As the system resolves names.
constexpr int most_links = 40;

// A temporary file's name holds this much of the target's at most, so that it stays within the
// longest name a folder takes.
constexpr size_t kept_name_bytes = 200;

std::string system_reason(int error) {
    std::array<char, 128> text{};
    return ::strerror_r(error, text.data(), text.size());  // the GNU one: returns the text
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_standard_output(const struct stat& st) {
    struct stat out {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && same_file(st, out);
}

std::string folder_of(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// path with the symbolic links of its last part followed to a name that is none; that name need
// not exist (a link that leads nowhere yet leads to where the file will be).
std::string follow_links(std::string path) {
    for (int hops = 0; hops < most_links; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size() - 1);
        if (n < 0) {
            throw output_error(system_reason(errno));
        }
        const std::filesystem::path to(std::string(link.data(), static_cast<size_t>(n)));
        path =
            to.is_absolute() ? to.string() : (std::filesystem::path(folder_of(path)) / to).string();
    }
    throw output_error(system_reason(ELOOP));
}

// The folder that a whole file's temporary file and rename need.
void check_folder(const std::string& target) {
    const std::string folder = folder_of(target);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        throw output_error(errno == ENOENT ? "there is no folder " + folder
                                           : "the folder " + folder + ": " + system_reason(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        throw output_error(folder + " is not a folder");
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        throw output_error("the folder " + folder + " cannot be written (" + system_reason(errno) +
                           ")");
    }
}

void wait_or_stop(const std::stop_token& stop, std::chrono::milliseconds how_long) {
    std::mutex lock;
    std::condition_variable_any woken;
    std::unique_lock<std::mutex> guard(lock);
    woken.wait_for(guard, stop, how_long, [] { return false; });
}

std::string random_suffix() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string suffix(6, ' ');
    for (char& c : suffix) {
        c = letters[pick(random)];
    }
    return suffix;
}

// The temporary files being written, for remove_unfinished_outputs().
std::mutex unfinished_lock;
std::set<std::string> unfinished;

void note_unfinished(const std::string& temporary) {
    const std::lock_guard<std::mutex> guard(unfinished_lock);
    unfinished.insert(temporary);
}

void note_finished(const std::string& temporary) {
    const std::lock_guard<std::mutex> guard(unfinished_lock);
    unfinished.erase(temporary);
}

}  // namespace

void remove_unfinished_outputs() {
    const std::lock_guard<std::mutex> guard(unfinished_lock);
    for (const std::string& temporary : unfinished) {
        ::unlink(temporary.c_str());
    }
    unfinished.clear();
}

output_plan plan_output(const std::string& path) {
    output_plan plan{path, path, output_way::whole, false};
    if (path.empty()) {
        throw output_error("no name given");
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            throw output_error(system_reason(errno));
        }
        plan.target = follow_links(path);
        check_folder(plan.target);
        return plan;
    }
    if (is_standard_output(st)) {
        plan.way = output_way::straight_through;
        plan.standard_output = true;
        return plan;
    }
    switch (st.st_mode & S_IFMT) {
        case S_IFREG:
            break;
        case S_IFIFO:
        case S_IFCHR:
            plan.way = output_way::straight_through;
            return plan;
        case S_IFDIR:
            throw output_error("it is a folder");
        case S_IFSOCK:
            throw output_error("it is a socket");
        case S_IFBLK:
            throw output_error("it is a block device");
        default:
            throw output_error("it is not a file");
    }
    plan.target = follow_links(path);
    // The permission bits, not only access(): a process that may write anything still leaves
    // alone a file that its owner made read-only.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        throw output_error("it is read-only");
    }
    if (::access(plan.target.c_str(), W_OK) != 0) {
        throw output_error("it cannot be written (" + system_reason(errno) + ")");
    }
    check_folder(plan.target);
    return plan;
}

output_file::output_file(const std::string& path, const std::stop_token& stop, bool in_place)
    : plan_(plan_output(path)) {
    if (plan_.way == output_way::whole && !in_place) {
        fd_ = open_temporary();
        return;
    }
    if (plan_.way == output_way::whole) {
        fd_ =
            ::open(plan_.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd_ < 0) {
            throw output_error(system_reason(errno));
        }
        return;
    }
    fd_ = open_straight(stop);
    struct stat st {};
    if (!stop.stop_requested() && ::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode)) {
        waker_ = std::make_unique<descriptor_waker>(fd_, wait_kind::write, stop);
    }
}

int output_file::open_straight(const std::stop_token& stop) const {
    if (plan_.standard_output) {
        const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            throw output_error(system_reason(errno));
        }
        return fd;
    }
    // A FIFO opened without waiting fails until its reader has it open; a device is opened
    // without waiting for its line, and written to as it takes what comes.
    const bool stopped_before = stop.stop_requested();
    int fd = -1;
    while ((fd = ::open(plan_.target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) < 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != ENXIO) {
            throw output_error(system_reason(errno));
        }
        if (stop.stop_requested()) {
            throw output_stopped(stopped_before ? "no reader has it open"
                                                : "the stop came before a reader opened it");
        }
        wait_or_stop(stop, fifo_retry);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        throw output_error(system_reason(error));
    }
    return fd;
}

int output_file::open_temporary() {
    const std::filesystem::path target(plan_.target);
    const std::string name = target.filename().string().substr(0, kept_name_bytes);
    const std::string stem =
        (std::filesystem::path(folder_of(plan_.target)) / ("." + name)).string();
    int fd = -1;
    for (int tries = 0; fd < 0; ++tries) {
        temporary_ = stem + ".part-" + random_suffix();
        // O_EXCL: a name that is taken already belongs to someone else.
        fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && (errno != EEXIST || tries == 100)) {
            const int error = errno;
            temporary_.clear();
            throw output_error(system_reason(error));
        }
    }
    note_unfinished(temporary_);
    // The file it replaces keeps its permissions, and its owner where the process may give it.
    struct stat old {};
    if (::stat(plan_.target.c_str(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
        struct stat made {};
        if (::fstat(fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)) {
            // Only a process that may give the file away can; for others it stays theirs.
            if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
                errno = 0;
            }
        }
    }
    return fd;
}

output_file::~output_file() {
    waker_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        note_finished(temporary_);
    }
}

bool output_file::seekable() const {
    return ::lseek(fd_, 0, SEEK_CUR) >= 0;
}

bool output_file::abandoned() const {
    return waker_ && waker_->woken();
}

void output_file::write(std::string_view bytes) {
    while (!bytes.empty()) {
        if (abandoned()) {
            throw output_stopped("the stop came while it was written");
        }
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw output_error(system_reason(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void output_file::commit() {
    const bool stopped = abandoned();
    waker_.reset();
    const int fd = fd_;
    fd_ = -1;
    // close() is where some file systems report that what was written did not get there.
    if (::close(fd) != 0 && errno != EINTR) {
        throw output_error(system_reason(errno));
    }
    if (stopped) {
        throw output_stopped("the stop came while it was written");
    }
    if (!temporary_.empty()) {
        if (::rename(temporary_.c_str(), plan_.target.c_str()) != 0) {
            throw output_error(system_reason(errno));
        }
        note_finished(temporary_);
        temporary_.clear();
    }
}

void write_output_file(const std::string& path, std::string_view bytes,
                       const std::stop_token& stop) {
    output_file file(path, stop);
    file.write(bytes);
    file.commit();
}

}  // namespace vornak_decode
