/*
 * Turns text such as "4.5:off-hook" into timed_event values. A file is loaded whole by
 * read_events_file, then parse_event_lines strips comments and hands each remaining line to
 * parse_event. Text and numeric callers meet in at_checked_time, once usable_time has passed the
 * time. Events come back in input order; sort_events is a separate step for the caller.
 */
#include "decode/events_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <system_error>

namespace vornak_decode {
namespace {

// The position gives the code: index i is code i + 1, so "off-hook" at index 4 is code 5.
// event_name and parse_event_code both count on this order.
constexpr std::array<const char*, 7> event_names{"plug-in",  "pull-out", "line-reset", "ringing",
                                                 "off-hook", "state-3",  "ring-cancel"};

// Longer than any recording this host reads in one go (eleven days), and far from where
// seconds times frames per second could overflow.
constexpr double max_event_time = 1e6;

// The number must fill the text: "5x" stops from_chars before the end and gives nullopt, as does a
// value out of range for T. from_chars skips no leading blanks, so parse_event trims first.
template <typename T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// from_chars also reads "inf" and "nan" as doubles, hence the test for finiteness beside the
// range.
bool usable_time(double seconds) {
    return std::isfinite(seconds) && seconds >= 0 && seconds <= max_event_time;
}

// The time must have passed usable_time, which keeps the product within 5e7. Rounding up picks the
// first frame at or after it: 4.5 s gives 225, and 4.51 s is 225.5 frames and gives 226.
timed_event at_checked_time(double seconds, uint32_t code) {
    // The small tolerance keeps times written on the 20 ms grid (4.54) on their frame although
    // their binary value lies a hair above it.
    const auto frame = static_cast<int64_t>(std::ceil(seconds * frames_per_second - 1e-6));
    return timed_event{frame, code, seconds};
}

// Closes the file on each way out of read_events_file, throws included. Copying is off because two
// owners would close the same number twice.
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

// error is the errno of the call that failed.
events_error cannot_read(const std::string& path, int error) {
    return events_error("cannot read the event file " + path + ": " +
                        std::generic_category().message(error));
}

events_error not_regular(const std::string& path) {
    return events_error("the event file " + path + " is not a regular file");
}

}  // namespace

std::string event_name(uint32_t code) {
    if (code >= 1 && code <= event_names.size()) {
        return event_names[code - 1];
    }
    return "event " + std::to_string(code);
}

uint32_t parse_event_code(std::string_view text) {
    // Numbers are not limited to 1-7, so "99" passes as code 99. One too big for uint32_t falls
    // through to the names and is refused there.
    if (const auto number = parse_number<uint32_t>(text)) {
        return *number;
    }
    const auto named = std::find(event_names.begin(), event_names.end(), text);
    if (named == event_names.end()) {
        throw events_error("event code '" + std::string(text) +
                           "' is neither a number nor one of plug-in, pull-out, line-reset, "
                           "ringing, off-hook, state-3, ring-cancel");
    }
    return static_cast<uint32_t>(named - event_names.begin() + 1);
}

timed_event event_at(double seconds, uint32_t code) {
    if (!usable_time(seconds)) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", seconds);
        throw events_error(std::string("event time ") + text +
                           " is not a number of seconds from 0 to 1000000");
    }
    return at_checked_time(seconds, code);
}

timed_event parse_event(std::string_view request) {
    const auto colon = request.find(':');
    if (colon == std::string_view::npos) {
        throw events_error("event '" + std::string(request) + "' is not TIME:CODE");
    }
    const std::string_view time_text = trim(request.substr(0, colon));
    const std::string_view code_text = trim(request.substr(colon + 1));
    const auto time = parse_number<double>(time_text);
    if (!time || !usable_time(*time)) {
        throw events_error("event time '" + std::string(time_text) +
                           "' is not a number of seconds from 0 to 1000000");
    }
    return at_checked_time(*time, parse_event_code(code_text));
}

std::vector<timed_event> parse_event_lines(std::istream& in, const std::string& source) {
    std::vector<timed_event> events;
    std::string line;
    // Skipped lines count too, since continue still runs the increment, so the message gives the
    // line's real place in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        std::string_view text = line;
        text = trim(text.substr(0, text.find('#')));
        if (text.empty()) {
            continue;
        }
        try {
            events.push_back(parse_event(text));
        } catch (const events_error& e) {
            throw events_error(source + ":" + std::to_string(number) + ": " + e.what());
        }
    }
    return events;
}

std::vector<timed_event> read_events_file(const std::string& path) {
    // Looked at before it is opened, so that no device is opened and no FIFO waited on; and
    // again once open (O_NONBLOCK), in case the name went to something else meanwhile.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw cannot_read(path, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        throw not_regular(path);
    }
    const descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        throw cannot_read(path, errno);
    }
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw not_regular(path);
    }
    std::string text;
    char chunk[8192];
    // Stops once the text exceeds the limit, so a file of exactly the limit is accepted. A read
    // interrupted by a signal (EINTR) is tried again.
    while (text.size() <= events_file_limit) {
        const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n > 0) {
            text.append(chunk, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            throw cannot_read(path, errno);
        }
    }
    if (text.size() > events_file_limit) {
        throw events_error("the event file " + path + " is larger than " +
                           std::to_string(events_file_limit >> 20) + " MiB");
    }
    std::istringstream lines(text);
    return parse_event_lines(lines, path);
}

void sort_events(std::vector<timed_event>& events) {
    // Sorted by seconds, not by frame: 4.501 and 4.509 both land on frame 226 but keep their time
    // order.
    std::stable_sort(events.begin(), events.end(), [](const timed_event& a, const timed_event& b) {
        return a.seconds < b.seconds;
    });
}

}  // namespace vornak_decode
