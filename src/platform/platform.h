// The library's one door to the operating system: everything that differs between systems.
// The rest of the code asks only for what is declared here; one source file per system
// implements it. Paths are plain byte strings in the system's own form (its separator below).
// Every function is safe to call from any thread and reports failure by its result, never by
// an exception (except std::bad_alloc from the strings it returns).
#ifndef VORNAK_PLATFORM_PLATFORM_H
#define VORNAK_PLATFORM_PLATFORM_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vornak::platform {

#if defined(_WIN32)
inline constexpr char path_separator = '\\';
#else
inline constexpr char path_separator = '/';
#endif

// Full path of the executable of the current process (not of this library). too_long: the path
// is longer than the system can hand over whole (260 characters on Windows, 4096 on Linux), and
// whatever came back must not be used to name a file.
enum class module_path_status { ok, unavailable, too_long };
module_path_status module_path(std::string& path);
// The same, empty unless the whole path could be obtained.
inline std::string module_path() {
    std::string path;
    return module_path(path) == module_path_status::ok ? path : std::string();
}

struct local_time {
    uint16_t year;
    uint16_t month;  // 1-12
    uint16_t day;    // 1-31
    uint16_t hour;   // 0-23
    uint16_t minute;
    uint16_t second;
};
local_time local_now();

// True when path names an existing directory.
bool is_directory(const char* path);
// Creates one directory; false when it could not be created.
bool create_directory(const char* path);
// The same, for its owner alone (on Linux 0700, as the XDG rules ask of a user's folders).
bool create_private_directory(const char* path);

// True when the folder of the executable at module_path is the host's own, where its files may lie
// beside it. On Linux: no system folder (host_files.h), and one this process may write; a folder
// without any write permission counts as one it may not, for root too. Always on Windows.
bool executable_folder_is_own(const std::string& module_path);

// The user's folder for settings (XDG_CONFIG_HOME, by default ~/.config) or for state
// (XDG_STATE_HOME, by default ~/.local/state); none without a usable value and an existing home
// folder, and always on Windows. A set-user-ID host takes none of it from the environment.
enum class user_folder { config, state };
std::optional<std::string> user_folder_path(user_folder which);

// Private-profile (INI) settings files, with the semantics of the Windows private-profile
// functions for one integer key: section and key names match without regard to case. Only a
// regular file of at most profile_size_limit bytes is used; anything else (a folder, a device, a
// FIFO, which is never opened in a way that could block, a bigger file) reads as missing and is
// never written. Readers and writers of ours lock the file while they use it, and a change goes
// through a journal beside it (profile_file.h), so that what they read is the old content or the
// new one, whole, even after a power cut during the write.
inline constexpr size_t profile_size_limit = size_t{64} * 1024;

// Reads the key's value as an integer (its leading decimal digits, with an optional sign; 0 for
// text that starts with no number; on Windows the system's own function reads it); default_value
// when the file, section or key is missing or the file cannot be read. Writes nothing.
int32_t profile_read_int(const char* section, const char* key, int32_t default_value,
                         const char* path);

// Sets the key to value, adding the key, the section or the file where missing and keeping every
// other byte, the file's line breaks, its encoding and its links. False when the file could not
// be written, or when the names or the value cannot be stored as they are (a key "[x]" would read
// back as a section); the file is then unchanged.
bool profile_write_string(const char* section, const char* key, const char* value,
                          const char* path);

// profile_read_int followed, when the value lies outside [low, high], by profile_write_string of
// replacement. The write decides again on the file as it is under the lock, and is given up when
// the name leads to another file by then: an edit that another program saves while the value is
// repaired is never undone. A change that a power cut stopped is completed here. Returns the value
// read.
int32_t profile_read_int_repairing(const char* section, const char* key, int32_t default_value,
                                   int32_t low, int32_t high, const char* replacement,
                                   const char* path);

// Appends bytes to the regular file at path, creating it when missing, in one piece or not at
// all: when the system takes only a part (a full disk), that part is cut off again. Anything but a
// regular file (a FIFO, a device) is left alone without blocking. A file that holds something and
// would grow past size_limit bytes first moves to older_copy, replacing the one there, and the
// bytes start a new file (alone, should they be more than the limit); when it cannot move, the
// bytes are dropped, so the limit holds. False when nothing was appended. Our writers take turns
// by the file's lock; other programs may read and write the file meanwhile.
bool append_whole(const char* path, std::string_view bytes, const char* older_copy,
                  uint64_t size_limit);

#if defined(_WIN32)

// On Windows the count and the locks are the system's own (Interlocked functions, critical
// sections), implemented in platform_windows.cpp so that <windows.h> stays out of this header.

// Thread-safe reference count: increment and decrement return the value they produced.
class ref_counter {
public:
    int32_t increment();
    int32_t decrement();
    int32_t value() const;

private:
    long count_ = 0;  // LONG, the operand type of the Interlocked functions: 32 bits on Windows
};

// A critical section in storage of its own size and alignment (checked in the source).
class critical_section {
public:
    critical_section();
    ~critical_section();
    critical_section(const critical_section&) = delete;
    critical_section& operator=(const critical_section&) = delete;
    void lock();
    void unlock();

private:
    alignas(8) unsigned char storage_[40];
};

// Mutual exclusion, usable with std::lock_guard. Not to be taken twice by one thread (a critical
// section would allow it, but the code must not rely on that).
class mutex : public critical_section {};

// Mutual exclusion that the owning thread may take again while it holds it.
class recursive_mutex : public critical_section {};

#else

// Thread-safe reference count: increment and decrement return the value they produced.
class ref_counter {
public:
    int32_t increment() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // acq_rel: the thread that sees 0 must see every other thread's writes before it destroys.
    int32_t decrement() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    int32_t value() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> count_{0};
};

// Mutual exclusion, usable with std::lock_guard. Not recursive.
class mutex {
public:
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }

private:
    std::mutex m_;
};

// Mutual exclusion that the owning thread may take again while it holds it.
class recursive_mutex {
public:
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }

private:
    std::recursive_mutex m_;
};

#endif

}  // namespace vornak::platform

#endif
