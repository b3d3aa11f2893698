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

// Full path of the executable of the current process (not of this library); empty when the
// system cannot tell.
std::string module_path();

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

}  // namespace vornak::platform

#endif
