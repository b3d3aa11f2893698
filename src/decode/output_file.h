// Files that a user names for a program to write (levelled audio, a call page, findings), all
// written by one rule. A regular file, or a name where nothing is yet, is written whole: into a
// new temporary file beside it, renamed over it once complete, so that a reader never sees half a
// file and a failure leaves the old file as it was (the temporary file is removed); a file
// replaced keeps its permissions. A symbolic link is followed: what it leads to is replaced, the
// link stays. A FIFO, a character device or the process's standard output is written straight
// through. Anything else (a folder, a socket, a block device, a read-only file, a name in a folder
// that is not there or cannot be written) is refused, by plan_output before anything is written.
// Nothing but the file named and its temporary file is ever created or replaced. Opening a FIFO
// waits for its reader; a stop that comes while a FIFO or device is waited for (to be opened, or
// to take what is written) abandons it. The process must ignore SIGPIPE: a reader that goes away
// is then an error of the write. One output_file belongs to one thread.
#ifndef VORNAK_DECODE_OUTPUT_FILE_H
#define VORNAK_DECODE_OUTPUT_FILE_H

#include <sys/types.h>

#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace vornak_decode {

class descriptor_waker;

// Why a path cannot be written, in words that follow "cannot write PATH: ".
struct output_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A stop came while the output was waited for; nothing more is written to it.
struct output_stopped : output_error {
    using output_error::output_error;
};

enum class output_way {
    whole,             // a temporary file beside the target, renamed over it when complete
    straight_through,  // the target itself, as the bytes come
};

struct output_plan {
    std::string path;    // as named
    std::string target;  // the file written: path with its symbolic links followed
    output_way way = output_way::whole;
    bool standard_output = false;  // the target is what the process's standard output leads to
};

// How path would be written; output_error with the reason when it cannot be.
output_plan plan_output(const std::string& path);

class output_file {
public:
    // Opens path as plan_output says, or, in_place, a regular file or a new name by itself, for a
    // reader who watches it grow. A stop already asked for when it opens does not abandon it, but
    // a FIFO is then opened only if a reader has it open already. output_error (output_stopped
    // for a stop) when it cannot be opened.
    explicit output_file(const std::string& path, const std::stop_token& stop = {},
                         bool in_place = false);
    ~output_file();  // not committed: a temporary file is removed
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    const output_plan& plan() const { return plan_; }
    // To be written through by others (libsndfile), who must not close it.
    int descriptor() const { return fd_; }
    // Whether the descriptor can go back to what it wrote (to rewrite a header).
    bool seekable() const;

    // All of bytes, or output_error.
    void write(std::string_view bytes);
    // Closes the file and, written whole, puts it in the target's place; output_error if that
    // fails (output_stopped when a stop abandoned it).
    void commit();

private:
    int open_straight(const std::stop_token& stop) const;
    int open_temporary();
    bool abandoned() const;

    output_plan plan_;
    int fd_ = -1;
    std::string temporary_;  // while it is there
    std::unique_ptr<descriptor_waker> waker_;
};

// Removes the temporary file of every whole file still being written, for a process that is
// about to end at once; those outputs must not be used afterwards.
void remove_unfinished_outputs();

// bytes as the whole content of path, by the rule above.
void write_output_file(const std::string& path, std::string_view bytes,
                       const std::stop_token& stop = {});

}  // namespace vornak_decode

#endif
