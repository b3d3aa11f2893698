// Linux services behind platform.h.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/platform.h"

namespace vornak::platform {

module_path_status module_path(std::string& path) {
    path.clear();
    // /proc/self/exe is a link whose target length is not known in advance: grow until it fits.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return module_path_status::unavailable;
        }
        if (static_cast<size_t>(n) < buffer.size()) {
            path.assign(buffer.data(), static_cast<size_t>(n));
            return module_path_status::ok;
        }
        if (buffer.size() >= (size_t{1} << 20)) {
            return module_path_status::too_long;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string module_path() {
    std::string path;
    return module_path(path) == module_path_status::ok ? path : std::string();
}

local_time local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (::localtime_r(&now, &parts) == nullptr) {
        return local_time{1970, 1, 1, 0, 0, 0};
    }
    return local_time{
        static_cast<uint16_t>(parts.tm_year + 1900), static_cast<uint16_t>(parts.tm_mon + 1),
        static_cast<uint16_t>(parts.tm_mday),        static_cast<uint16_t>(parts.tm_hour),
        static_cast<uint16_t>(parts.tm_min),         static_cast<uint16_t>(parts.tm_sec)};
}

bool is_directory(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool create_directory(const char* path) {
    return ::mkdir(path, 0777) == 0;
}

// Settings files are not read yet: every key reads as missing and nothing is written.
int32_t profile_read_int(const char*, const char*, int32_t default_value, const char*) {
    return default_value;
}

bool profile_write_string(const char*, const char*, const char*, const char*) {
    return false;
}

}  // namespace vornak::platform
