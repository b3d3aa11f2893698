#include "diag/exception_log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/device_settings.h"
#include "platform/host_files.h"
#include "platform/platform.h"

namespace vornak {

namespace {

constexpr char log_directory[] = "kivo-log";
constexpr char log_extension[] = ".seh";
constexpr char older_copy_suffix[] = ".old";  // NAME.seh.old: no other log's name ends so
constexpr char line_break[] = "\r\n";         // the same file on every system
constexpr char build_stamp[] = __DATE__ " " __TIME__;

// The log's size limit in the settings file, in KiB. A host that logs a fault in every frame of
// one line writes 3000 records (some 150 bytes each) a minute: the default holds the last two
// minutes of them, and as many again in the older copy; the smallest holds a score of records.
constexpr const char* size_limit_section = "exception_log";
constexpr const char* size_limit_key = "size_limit_kib";
constexpr int32_t size_limit_default_kib = 1024;
constexpr int32_t size_limit_min_kib = 4;
constexpr int32_t size_limit_max_kib = 1024 * 1024;  // 1 GiB

// Process-wide state, fixed when the library is loaded, apart from the size limit, which the
// first record reads.
struct log_state {
    std::string path;
    std::string older_path;
    std::optional<std::string> settings_file;
    directory_ops folders{&platform::is_directory, &platform::create_directory};
    std::atomic<uint64_t> size_limit{0};  // the exit line reads it without the lock
    std::atomic<uint32_t> exception_count{0};
    platform::mutex writer;  // one record at a time, so records of two threads never interleave
    std::atomic<exception_record_observer> observer{nullptr};

    log_state() {
        // A path cut short could name another folder or file: then nothing is logged at all.
        // One that cannot be read at all gives the relative kivo-log path.
        try {
            const host_places places = this_host_places();
            if (places.log_anchor) {
                path = build_log_path(*places.log_anchor, platform::path_separator);
                older_path = path + older_copy_suffix;
            }
            if (places.settings_anchor) {
                settings_file = settings_path(*places.settings_anchor, platform::path_separator);
            }
            folders = folder_ops(places);
        } catch (...) {
            path.clear();  // no memory at load: nothing will be logged
        }
    }
    ~log_state();
};

// A limit the file does not give, or gives out of range, is the default; nothing is written.
uint64_t read_size_limit(const std::optional<std::string>& settings_file) {
    int32_t kib = -1;
    if (settings_file) {
        kib = platform::profile_read_int(size_limit_section, size_limit_key, -1,
                                         settings_file->c_str());
    }
    if (kib < size_limit_min_kib || kib > size_limit_max_kib) {
        kib = size_limit_default_kib;
    }
    return uint64_t{static_cast<uint32_t>(kib)} * 1024;
}

log_state& state() {
    static log_state s;
    return s;
}

// Builds the path while the library loads, before any tool exists.
[[maybe_unused]] const bool path_built_at_load = (state(), true);

std::string timestamp(const platform::local_time& t) {
    char text[48];  // room for any 16-bit fields
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{t.year},
                  unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
                  unsigned{t.second});
    return text;
}

// No directory is made for the exit line: it follows records, which made it already.
void append_exit_line(const log_state& log) noexcept {
    if (log.exception_count.load() == 0 || log.path.empty()) {
        return;
    }
    try {
        platform::append_whole(
            log.path.c_str(),
            line_break + timestamp(platform::local_now()) + "   exit" + line_break,
            log.older_path.c_str(), log.size_limit.load());
    } catch (...) {
        // No memory for the line: it is lost, as a record would be.
    }
}

log_state::~log_state() {
    append_exit_line(*this);
}

}  // namespace

std::string build_log_path(const std::string& module_path, char separator) {
    std::string stem = module_path;
    strip_extension(stem, separator);
    const size_t last = stem.rfind(separator);
    const std::string directory = last == std::string::npos ? "" : stem.substr(0, last + 1);
    const std::string name = last == std::string::npos ? stem : stem.substr(last + 1);
    return directory + log_directory + separator + name + log_extension;
}

int strip_extension(std::string& path, char separator) {
    const size_t stop = path.rfind('.');
    if (stop == std::string::npos) {
        return -1;
    }
    const size_t last = path.rfind(separator);
    if (last != std::string::npos && last > stop) {
        return -1;
    }
    path.erase(stop);
    return 0;
}

void write_exception_log(const char* file, const char* func, int32_t line,
                         const char* msg) noexcept {
    log_state& log = state();
    const platform::local_time moment = platform::local_now();
    try {
        std::lock_guard<platform::mutex> one_record(log.writer);
        if (log.exception_count.load() == 0) {
            make_directories(log.path, platform::path_separator, log.folders);
            log.size_limit.store(read_size_limit(log.settings_file));
        }
        log.exception_count.fetch_add(1);
        if (!log.path.empty()) {
            // One piece, so that a full disk leaves the whole record or nothing of it.
            std::string record = line_break + timestamp(moment) + "   except at:" + line_break;
            record.append("    file: ").append(file != nullptr ? file : "").append(line_break);
            record.append("    line: ").append(std::to_string(line)).append(line_break);
            record.append("    func: ").append(func != nullptr ? func : "");
            if (msg != nullptr) {
                record.append(line_break).append("    msg : ").append(msg);
            }
            record.append(line_break).append("    build on ").append(build_stamp);
            record.append(line_break);
            platform::append_whole(log.path.c_str(), record, log.older_path.c_str(),
                                   log.size_limit.load());
        }
    } catch (...) {
        // The log must never disturb the handler that called it.
    }
    if (exception_record_observer observer = log.observer.load()) {
        observer(file, func, line);
    }
}

void set_exception_record_observer(exception_record_observer observer) noexcept {
    state().observer.store(observer);
}

}  // namespace vornak
