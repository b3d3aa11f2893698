/*
 * Reads a small regular file whole into memory, then hands the text to parse_event_lines. The kind
 * of file and its size are checked before anything is parsed, and each refusal here leaves as a
 * usage_error.
 */
#include "events_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

namespace kivo_decode {

namespace {

// Closes the file on every way out, including the throws; copying is barred because two owners
// would close the same descriptor twice.
class descriptor {
public:
    explicit descriptor(int fd) : fd_(fd) {}
    ~descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

usage_error cannot_read(const std::string& path) {
    return usage_error("cannot read the event file " + path);
}

usage_error not_regular(const std::string& path) {
    return usage_error("the event file " + path + " is not a regular file");
}

}  // namespace

std::vector<line_event> read_events_file(const std::string& path) {
    // Looked at before it is opened, so that no device is opened and no FIFO waited on; and
    // again once open (O_NONBLOCK), in case the name went to something else meanwhile.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw cannot_read(path);
    }
    if (!S_ISREG(info.st_mode)) {
        throw not_regular(path);
    }
    const descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        throw cannot_read(path);
    }
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw not_regular(path);
    }
    std::string text;
    char chunk[8192];
    // Reading goes on at exactly the limit, to tell a file that ends there from a longer one:
    // 1048576 bytes are accepted, one more is refused. The text can pass the limit by at most one
    // chunk.
    while (text.size() <= events_file_limit) {
        const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n > 0) {
            text.append(chunk, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            throw cannot_read(path);
        }
    }
    if (text.size() > events_file_limit) {
        throw usage_error("the event file " + path + " is larger than " +
                          std::to_string(events_file_limit >> 20) + " MiB");
    }
    std::istringstream lines(text);
    return parse_event_lines(lines, path);
}

}  // namespace kivo_decode
