// Everything kivo-decode prints goes through here, from any thread. Each input has its place in
// command-line order: the input whose turn it is writes straight through, a later one's output
// is held until every input before it is done, so that files decoded at once still print one
// after another while the first of them streams as it is decoded. Standard error keeps the same
// order. The status line (the progress) lives on standard error: every write wipes it first and
// draws it again after. Writes are whole and retried when a signal interrupts them. Standard
// output that can no longer be written is given up: a reader that went away (EPIPE) silently, as
// the normal end of what it wanted; any other error (a full disk, EIO) with one line on standard
// error. Either way the console says so once, to the callback given.
#ifndef KIVO_DECODE_CONSOLE_H
#define KIVO_DECODE_CONSOLE_H

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kivo_decode {

// Where one input's output goes: standard output and standard error, each written whole and at
// once where the input's turn has come.
class file_output {
public:
    virtual void out(std::string_view text) = 0;
    virtual void err(std::string_view text) = 0;

protected:
    ~file_output() = default;
};

class console {
public:
    explicit console(size_t inputs);
    ~console();
    console(const console&) = delete;
    console& operator=(const console&) = delete;

    // Where input i writes.
    file_output& slot(size_t i);
    // Input i has written all it will (or was never decoded): the next one's turn may come.
    void done(size_t i);
    // Outside the inputs: before the first (a header row) or after the last (the summary).
    void print(std::string_view text);
    void print_error(std::string_view text);
    // The status line to show from now on; "" removes it.
    void status(const std::string& line);

    // Called once, on the thread that found it and with no lock held, when standard output is
    // given up. Set before anything is printed.
    void on_output_lost(std::function<void()> callback) { on_output_lost_ = std::move(callback); }
    // Standard output failed (not for a reader that went away): findings were lost.
    bool output_failed() const { return output_failed_.load(); }

private:
    class slot_output;
    struct held {
        bool error;
        std::string text;
    };
    void write(size_t i, bool error, std::string_view text);
    void put(int fd, std::string_view text);  // with the status line wiped and redrawn
    void raw_write(int fd, std::string_view text);
    void give_up_output(int error);
    void tell_output_lost();  // after the lock is released

    std::function<void()> on_output_lost_;
    std::atomic<bool> output_lost_{false};  // standard output is given up
    std::atomic<bool> output_failed_{false};
    std::atomic<bool> loss_told_{false};

    std::mutex lock_;  // guards everything below; held while writing, so output never interleaves
    std::vector<std::unique_ptr<slot_output>> slots_;
    std::vector<std::vector<held>> held_;
    std::vector<bool> done_;
    size_t turn_ = 0;
    std::string status_;
};

}  // namespace kivo_decode

#endif
