// The library's one door to the operating system: everything that differs between systems.
// The rest of the code asks only for what is declared here; one source file per system
// implements it. Paths are plain byte strings in the system's own form (its separator below).
// Every function is safe to call from any thread and reports failure by its result, never by
// an exception (except std::bad_alloc from the strings it returns).
#ifndef VORNAK_PLATFORM_PLATFORM_H
#define VORNAK_PLATFORM_PLATFORM_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace vornak::platform {

#if defined(_WIN32)
inline constexpr char path_separator = '\\';
#else
inline constexpr char path_separator = '/';
#endif

// Full path of the executable of the current process (not of this library). too_long: the
// system's buffer for it (260 characters on Windows) could not hold it whole, and the text
// that came back is cut short, so it must not be used to name a file.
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

// Private-profile (INI) settings files, with the semantics of the Windows private-profile
// functions for one integer key: section and key names match without regard to case.
// Reads the key's value as an integer (its leading decimal digits, with an optional sign; 0 for
// text that starts with no number); default_value when the file, section or key is missing or
// the file cannot be read.
int32_t profile_read_int(const char* section, const char* key, int32_t default_value,
                         const char* path);
// Sets the key to value, adding the key, the section or the file where missing and keeping every
// other line. False when the file could not be written; the old file is then unchanged.
bool profile_write_string(const char* section, const char* key, const char* value,
                          const char* path);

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
