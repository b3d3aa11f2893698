// Windows services behind platform.h, all from KERNEL32.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <new>

#include "platform/platform.h"

namespace vornak::platform {

module_path_status module_path(std::string& path) {
    path.clear();
    // The system's classic path limit. A longer path comes back cut short to fill the buffer
    // (without its terminating zero on old systems).
    char buffer[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    if (n == 0) {
        return module_path_status::unavailable;
    }
    if (n >= MAX_PATH) {
        return module_path_status::too_long;
    }
    path.assign(buffer, n);
    return module_path_status::ok;
}

local_time local_now() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return local_time{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

bool is_directory(const char* path) {
    WIN32_FIND_DATAA found;
    const HANDLE search = ::FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool create_directory(const char* path) {
    return ::CreateDirectoryA(path, nullptr) != 0;
}

int32_t profile_read_int(const char* section, const char* key, int32_t default_value,
                         const char* path) {
    // The result is the value's bits as an unsigned number; a negative value, the default -1
    // among them, comes back through the cast unchanged.
    return static_cast<int32_t>(::GetPrivateProfileIntA(section, key, default_value, path));
}

bool profile_write_string(const char* section, const char* key, const char* value,
                          const char* path) {
    return ::WritePrivateProfileStringA(section, key, value, path) != 0;
}

int32_t ref_counter::increment() {
    return ::InterlockedIncrement(&count_);
}

int32_t ref_counter::decrement() {
    return ::InterlockedDecrement(&count_);
}

int32_t ref_counter::value() const {
    // Reads and writes of an aligned 32-bit value are atomic on Windows; volatile keeps the
    // compiler from reusing an earlier read.
    return *static_cast<const volatile long*>(&count_);
}

static_assert(sizeof(long) == sizeof(int32_t), "LONG is 32 bits on Windows");
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(critical_section),
              "critical_section storage too small");
static_assert(alignof(CRITICAL_SECTION) <= alignof(critical_section),
              "critical_section storage not aligned enough");

namespace {

CRITICAL_SECTION* section_in(unsigned char* storage) {
    return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}

}  // namespace

critical_section::critical_section() {
    ::InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
}

critical_section::~critical_section() {
    ::DeleteCriticalSection(section_in(storage_));
}

void critical_section::lock() {
    ::EnterCriticalSection(section_in(storage_));
}

void critical_section::unlock() {
    ::LeaveCriticalSection(section_in(storage_));
}

}  // namespace vornak::platform

// Load and unload notifications. Static objects are built and destroyed by the runtime around
// this call; the library itself has nothing to do here.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
