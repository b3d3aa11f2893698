// Windows services behind platform.h, all from KERNEL32.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <new>

#include "platform/platform.h"
#include "platform/profile_file.h"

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

bool create_private_directory(const char* path) {
    return create_directory(path);
}

// A host's files stay beside it on Windows, as specified.
bool executable_folder_is_own(const std::string& /*module_path*/) {
    return true;
}

std::optional<std::string> user_folder_path(user_folder /*which*/) {
    return std::nullopt;
}

namespace {

HANDLE handle_of(file_handle file) {
    return reinterpret_cast<HANDLE>(file);
}

// Our readers and writers lock one byte far beyond any settings file's end: a lock there keeps
// out only each other, never the system's own reading of the file nor an editor.
constexpr DWORD lock_offset_high = 0x40000000;  // 2^62 bytes in
constexpr auto lock_patience_ms = DWORD{250};   // as on Linux: longer belongs to another program

bool lock_range(HANDLE file, bool exclusive) {
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    const ULONGLONG deadline = ::GetTickCount64() + lock_patience_ms;
    for (;;) {
        OVERLAPPED at{};
        at.OffsetHigh = lock_offset_high;
        if (::LockFileEx(file, flags, 0, 1, 0, &at)) {
            return true;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            // A file system without locks: the file is used without, as on Linux.
            return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
        }
        if (::GetTickCount64() >= deadline) {
            return false;
        }
        ::Sleep(1);
    }
}

bool same_file(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    return ::GetFileInformationByHandle(a, &first) && ::GetFileInformationByHandle(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

void unlock_range(HANDLE file) {
    OVERLAPPED at{};
    at.OffsetHigh = lock_offset_high;
    ::UnlockFileEx(file, 0, 1, 0, &at);
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// True while path names the open file, and not another one saved under the name since.
bool names_file(const char* path, HANDLE file) {
    const HANDLE named =
        ::CreateFileA(path, 0, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool same = same_file(file, named);
    ::CloseHandle(named);
    return same;
}

bool seek(HANDLE file, uint64_t offset) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

class windows_file_steps final : public file_steps {
public:
    // The attributes are looked at first, so that no folder or device is opened.
    open_result open(const char* path, file_access access, size_t max_size,
                     file_handle& file) override {
        WIN32_FILE_ATTRIBUTE_DATA info;
        if (!::GetFileAttributesExA(path, GetFileExInfoStandard, &info)) {
            const DWORD error = ::GetLastError();
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                       ? open_result::missing
                       : open_result::unusable;
        }
        const uint64_t size = uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
        if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0 ||
            size > max_size) {
            return open_result::unusable;
        }
        const DWORD wanted =
            access == file_access::read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
        const HANDLE opened = ::CreateFileA(path, wanted, share_all, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened == INVALID_HANDLE_VALUE) {
            return ::GetLastError() == ERROR_FILE_NOT_FOUND ? open_result::missing
                                                            : open_result::unusable;
        }
        file = reinterpret_cast<file_handle>(opened);
        return ::GetFileType(opened) == FILE_TYPE_DISK ? open_result::opened
                                                       : open_result::unusable;
    }

    bool create(const char* path, file_handle& file, bool& exists) override {
        const HANDLE made = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, share_all, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = ::GetLastError();
        exists = made == INVALID_HANDLE_VALUE &&
                 (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
        file = reinterpret_cast<file_handle>(made);
        return made != INVALID_HANDLE_VALUE;
    }

    bool lock(file_handle file, file_lock kind) override {
        return lock_range(handle_of(file), kind == file_lock::exclusive);
    }

    bool is_named(file_handle file, const char* path) override {
        return names_file(path, handle_of(file));
    }

    // An administrator may open a read-only file for writing all the same (Wine run by root
    // does): the attribute is what tells.
    bool may_write(file_handle file) override {
        BY_HANDLE_FILE_INFORMATION info;
        return ::GetFileInformationByHandle(handle_of(file), &info) &&
               (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    }

    bool read(file_handle file, size_t max_size, std::string& bytes) override {
        bytes.clear();
        if (!seek(handle_of(file), 0)) {
            return false;
        }
        char chunk[4096];
        while (bytes.size() <= max_size) {
            DWORD n = 0;
            if (!::ReadFile(handle_of(file), chunk, sizeof chunk, &n, nullptr)) {
                return false;
            }
            if (n == 0) {
                return true;
            }
            bytes.append(chunk, n);
        }
        return false;
    }

    bool write(file_handle file, std::string_view bytes) override {
        if (bytes.size() > MAXDWORD || !seek(handle_of(file), 0)) {
            return false;
        }
        DWORD written = 0;
        return ::WriteFile(handle_of(file), bytes.data(), static_cast<DWORD>(bytes.size()),
                           &written, nullptr) &&
               written == bytes.size();
    }

    bool truncate(file_handle file, uint64_t size) override {
        return seek(handle_of(file), size) && ::SetEndOfFile(handle_of(file));
    }

    bool sync(file_handle file) override { return ::FlushFileBuffers(handle_of(file)) != 0; }

    // Windows lets programs flush files, not the names in a folder; the file system keeps those
    // with its own journal.
    bool sync_folder(const char* /*path*/) override { return true; }

    // A file open with FILE_SHARE_DELETE (all of ours) may be renamed while it is open.
    bool publish(const char* from, const char* to, bool& taken, bool& from_remains) override {
        from_remains = false;
        if (::MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = ::GetLastError();
        taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
        from_remains = true;
        return false;
    }

    bool remove(const char* path) override { return ::DeleteFileA(path) != 0; }

    // The system would drop the lock with the handle, but not at once: a reader waiting for it
    // would wait longer.
    void close(file_handle file) override {
        unlock_range(handle_of(file));
        ::CloseHandle(handle_of(file));
    }

    // The system's own function reads the value where the file holds it, as specified.
    int32_t value_in(const char* path, const profile_text& text, bool on_disk, const char* section,
                     const char* key, int32_t default_value) override {
        if (!on_disk) {
            return file_steps::value_in(path, text, on_disk, section, key, default_value);
        }
        // The result is the value's bits as an unsigned number; a negative value, the default -1
        // among them, comes back through the cast unchanged.
        return static_cast<int32_t>(::GetPrivateProfileIntA(section, key, default_value, path));
    }
};

}  // namespace

file_steps& system_file_steps() {
    static windows_file_steps steps;
    return steps;
}

namespace {

// The write of an append that the file must take whole.
bool append_to(HANDLE file, std::string_view bytes) {
    LARGE_INTEGER start;
    const LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(file, zero, &start, FILE_END)) {
        return false;
    }
    DWORD written = 0;
    const bool appended =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    if (!appended && written > 0 && ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        ::SetEndOfFile(file);  // the part that got in is cut off again
    }
    return appended;
}

enum class append_step { appended, again, failed };

append_step append_once(const char* path, std::string_view bytes, const char* older_copy,
                        uint64_t size_limit) {
    const HANDLE file = ::CreateFileA(path, GENERIC_WRITE, share_all, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return append_step::failed;
    }
    append_step step = append_step::failed;
    LARGE_INTEGER size{};
    if (::GetFileType(file) == FILE_TYPE_DISK && lock_range(file, true) &&
        ::GetFileSizeEx(file, &size)) {
        const auto held = static_cast<uint64_t>(size.QuadPart);
        if (!names_file(path, file)) {
            step = append_step::again;  // moved away by another writer of ours meanwhile
        } else if (held > 0 && held + bytes.size() > size_limit) {
            // Our handles share deletion, so the open file may move.
            step =
                older_copy != nullptr && ::MoveFileExA(path, older_copy, MOVEFILE_REPLACE_EXISTING)
                    ? append_step::again
                    : append_step::failed;
        } else if (append_to(file, bytes)) {
            step = append_step::appended;
        }
    }
    unlock_range(file);
    if (!::CloseHandle(file) && step == append_step::appended) {
        step = append_step::failed;
    }
    return step;
}

}  // namespace

bool append_whole(const char* path, std::string_view bytes, const char* older_copy,
                  uint64_t size_limit) {
    if (path == nullptr || bytes.size() > MAXDWORD) {
        return false;
    }
    // Three times at most: a file moved away by another writer of ours since it was opened, then
    // one this writer moves away itself.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const append_step step = append_once(path, bytes, older_copy, size_limit);
        if (step != append_step::again) {
            return step == append_step::appended;
        }
    }
    return false;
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
