// Windows services behind platform.h, all from KERNEL32.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <new>

#include "platform/platform.h"
#include "platform/private_profile.h"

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

namespace {

// The system's functions read a file whole, whatever it is: only a file (not a folder or device)
// of at most profile_size_limit bytes, or none at all, is handed to them.
bool profile_file_usable(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!::GetFileAttributesExA(path, GetFileExInfoStandard, &info)) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    const uint64_t size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0 &&
           size <= profile_size_limit;
}

}  // namespace

int32_t profile_read_int(const char* section, const char* key, int32_t default_value,
                         const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr || !profile_file_usable(path)) {
        return default_value;
    }
    // The result is the value's bits as an unsigned number; a negative value, the default -1
    // among them, comes back through the cast unchanged.
    return static_cast<int32_t>(::GetPrivateProfileIntA(section, key, default_value, path));
}

bool profile_write_string(const char* section, const char* key, const char* value,
                          const char* path) {
    if (section == nullptr || key == nullptr || value == nullptr || path == nullptr ||
        !profile_can_store(section, key, value) || !profile_file_usable(path)) {
        return false;
    }
    return ::WritePrivateProfileStringA(section, key, value, path) != 0;
}

// The system offers no way to hold the file between the reading and the writing.
int32_t profile_read_int_repairing(const char* section, const char* key, int32_t default_value,
                                   int32_t low, int32_t high, const char* replacement,
                                   const char* path) {
    const int32_t value = profile_read_int(section, key, default_value, path);
    if ((value < low || value > high) && replacement != nullptr) {
        profile_write_string(section, key, replacement, path);
    }
    return value;
}

bool append_whole(const char* path, std::string_view bytes) {
    if (path == nullptr || bytes.size() > MAXDWORD) {
        return false;
    }
    const HANDLE file =
        ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool appended = false;
    LARGE_INTEGER start;
    const LARGE_INTEGER zero{};
    if (::GetFileType(file) == FILE_TYPE_DISK && ::SetFilePointerEx(file, zero, &start, FILE_END)) {
        DWORD written = 0;
        appended =
            ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
        if (!appended && written > 0 && ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
            ::SetEndOfFile(file);  // the part that got in is cut off again
        }
    }
    appended = ::CloseHandle(file) && appended;
    return appended;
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
