#include "console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kivo_decode {

class console::slot_output : public file_output {
public:
    slot_output(console& c, size_t i) : console_(c), index_(i) {}
    void out(std::string_view text) override { console_.write(index_, false, text); }
    void err(std::string_view text) override { console_.write(index_, true, text); }

private:
    console& console_;
    size_t index_;
};

console::console(size_t inputs) : held_(inputs), done_(inputs, false) {
    for (size_t i = 0; i < inputs; ++i) {
        slots_.push_back(std::make_unique<slot_output>(*this, i));
    }
}

// Defined here because slot_output is an incomplete type in the header, and destroying slots_
// needs the whole type.
console::~console() = default;

file_output& console::slot(size_t i) {
    return *slots_.at(i);
}

void console::write(size_t i, bool error, std::string_view text) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (i == turn_) {
            put(error ? STDERR_FILENO : STDOUT_FILENO, text);
        } else if (error || !output_lost_.load()) {
            held_[i].push_back(held{error, std::string(text)});
        }
    }
    tell_output_lost();
}

void console::done(size_t i) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        done_.at(i) = true;
        while (turn_ < done_.size() && done_[turn_]) {
            ++turn_;
            if (turn_ < held_.size()) {
                for (const held& h : held_[turn_]) {
                    put(h.error ? STDERR_FILENO : STDOUT_FILENO, h.text);
                }
                held_[turn_].clear();
                held_[turn_].shrink_to_fit();
            }
        }
    }
    tell_output_lost();
}

void console::print(std::string_view text) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        put(STDOUT_FILENO, text);
    }
    tell_output_lost();
}

void console::print_error(std::string_view text) {
    const std::lock_guard<std::mutex> guard(lock_);
    put(STDERR_FILENO, text);
}

void console::status(const std::string& line) {
    const std::lock_guard<std::mutex> guard(lock_);
    // Spaces over what the old line had beyond the new one: no terminal codes needed, and a
    // log file gets plain carriage returns.
    std::string draw = "\r" + line;
    // From "abcde" to "abc": two spaces cover "de", and drawing "abc" again leaves the cursor
    // right after it.
    if (line.size() < status_.size()) {
        draw += std::string(status_.size() - line.size(), ' ') + "\r" + line;
    }
    if (line.empty() && !status_.empty()) {
        draw += "\r";
    }
    if (!line.empty() || !status_.empty()) {
        raw_write(STDERR_FILENO, draw);
    }
    status_ = line;
}

void console::put(int fd, std::string_view text) {
    if (text.empty() || (fd == STDOUT_FILENO && output_lost_.load())) {
        return;
    }
    if (status_.empty()) {
        raw_write(fd, text);
        return;
    }
    // The status line blanked out, the cursor back at its start.
    std::string blank(status_.size() + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    raw_write(STDERR_FILENO, blank);
    raw_write(fd, text);
    raw_write(STDERR_FILENO, status_);
}

void console::raw_write(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (fd == STDOUT_FILENO) {
                give_up_output(errno);
            }
            return;  // standard error that cannot be written: nothing more can be said there
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

void console::give_up_output(int error) {
    if (output_lost_.exchange(true)) {
        return;
    }
    if (error != EPIPE) {
        output_failed_.store(true);
        raw_write(STDERR_FILENO, std::string("kivo-decode: cannot write to standard output: ") +
                                     std::strerror(error) +
                                     " (the findings from here on are not printed)\n");
    }
}

void console::tell_output_lost() {
    if (output_lost_.load() && !loss_told_.exchange(true) && on_output_lost_) {
        on_output_lost_();
    }
}

}  // namespace kivo_decode
