// Settings files on disk, read and changed by one procedure on every system, in place: the file
// is never replaced, so its links, owner and permissions stay. A change goes whole into a journal
// beside the file's name (NAME-journal) before it goes into the file; should it stop half-way
// (a power cut), readers take the content from the journal and the next change completes it. A
// new file is made whole under the journal's name and then linked to its own. The system's part
// is a file_steps object, one call a step, so that a test can stop a change at any step.
#ifndef VORNAK_PLATFORM_PROFILE_FILE_H
#define VORNAK_PLATFORM_PROFILE_FILE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/private_profile.h"

namespace vornak::platform {

// The system's handle of an open file (a descriptor, a HANDLE); -1 for none on both systems.
using file_handle = intptr_t;
inline constexpr file_handle no_file = -1;

enum class open_result { opened, missing, unusable };
enum class file_access { read, read_write };
enum class file_lock { shared, exclusive };

// What the procedure asks of the system. Each call is one step that either happens whole or
// fails; only open, lock, is_named, may_write, read and value_in leave the disk as it is.
class file_steps {
public:
    file_steps() = default;
    virtual ~file_steps() = default;
    file_steps(const file_steps&) = delete;
    file_steps& operator=(const file_steps&) = delete;

    // Opens path if it names a regular file of at most max_size bytes. Anything else (a folder, a
    // FIFO, a device) is never opened, so nothing can wait or act on it.
    virtual open_result open(const char* path, file_access access, size_t max_size,
                             file_handle& file) = 0;
    // Creates a new, empty regular file at path, open for writing; false when the name is taken
    // (exists then) or the file cannot be made.
    virtual bool create(const char* path, file_handle& file, bool& exists) = 0;
    // The lock our readers (shared) and writers (exclusive) hold while they use a file, waited
    // for briefly: one held longer belongs to another program, and the file is then left alone.
    virtual bool lock(file_handle file, file_lock kind) = 0;
    // True while path still names the open file, and not another one saved under the name since.
    virtual bool is_named(file_handle file, const char* path) = 0;
    // False for a file that nobody may write (no write permission or a read-only attribute),
    // though the system would let this process open it (root, an administrator).
    virtual bool may_write(file_handle file) = 0;
    // The whole file; false when it holds more than max_size bytes or cannot be read.
    virtual bool read(file_handle file, size_t max_size, std::string& bytes) = 0;
    // Writes bytes from the file's start, over what is there.
    virtual bool write(file_handle file, std::string_view bytes) = 0;
    virtual bool truncate(file_handle file, uint64_t size) = 0;
    // Makes what was written to the file durable.
    virtual bool sync(file_handle file) = 0;
    // Makes the names in path's folder durable.
    virtual bool sync_folder(const char* path) = 0;
    // Gives the file at from the name to, unless to exists (taken then); from_remains says
    // whether from still names it too.
    virtual bool publish(const char* from, const char* to, bool& taken, bool& from_remains) = 0;
    virtual bool remove(const char* path) = 0;
    virtual void close(file_handle file) = 0;

    // The integer value of key in section, or default_value when either is missing. on_disk: the
    // file at path holds this text now (not a journal's) and is open only for reading, so a
    // system that reads settings files itself may read it there.
    virtual int32_t value_in(const char* path, const profile_text& text, bool on_disk,
                             const char* section, const char* key, int32_t default_value);
};

// This system's steps.
file_steps& system_file_steps();

// profile_read_int, profile_write_string and profile_read_int_repairing of platform.h, through
// the given steps.
int32_t profile_read_int(file_steps& steps, const char* section, const char* key,
                         int32_t default_value, const char* path);
bool profile_write_string(file_steps& steps, const char* section, const char* key,
                          const char* value, const char* path);
int32_t profile_read_int_repairing(file_steps& steps, const char* section, const char* key,
                                   int32_t default_value, int32_t low, int32_t high,
                                   const char* replacement, const char* path);

// The journal of a change of the settings file at path: its name, and what it holds.
std::string journal_path(const char* path);
struct profile_journal {
    std::string old_bytes;
    std::string new_bytes;
};
// Both contents, their sizes and a checksum over everything: a journal cut short by a power cut
// does not decode.
std::string journal_encode(const profile_journal& journal);
std::optional<profile_journal> journal_decode(std::string_view bytes);
// True when bytes are what the change could have left in the file when it stopped: of a size
// between the two contents', each byte the old or the new one at its place, or a zero (what some
// file systems show of a block whose write the power cut stopped). An edit saved since almost
// never is (it would have to change bytes only into the new ones), and is left alone.
bool journal_applies(const profile_journal& journal, std::string_view bytes);

}  // namespace vornak::platform

#endif
