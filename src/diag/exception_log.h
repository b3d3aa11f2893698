// Exception log: every catch-all handler at the tool's entry points records where it caught an
// exception in a text file beside the host executable (or in the user's folders, host_files.h),
// kivo-log/<name>.seh, before it re-raises or drops the exception; when the library is unloaded, an
// exit line marks the end of a process run that logged anything. A record that would take the file
// past its size limit (settings file, [exception_log] size_limit_kib, read at the first record)
// moves it to <name>.seh.old first. Process-wide; write_exception_log is safe from any thread
// (records never interleave), never raises and never reports a failure. Lines end in CR LF on every
// system. Handlers are set up with recorded(), below.
#ifndef VORNAK_DIAG_EXCEPTION_LOG_H
#define VORNAK_DIAG_EXCEPTION_LOG_H

#include <cstdint>
#include <string>
#include <utility>

namespace vornak {

// Appends one record: source file, function and line of the catching handler, and an optional
// message (null for none).
void write_exception_log(const char* file, const char* func, int32_t line,
                         const char* msg = nullptr) noexcept;

// Called after every record with the record's location; null for none. For tests that
// observe which handlers caught an exception.
using exception_record_observer = void (*)(const char* file, const char* func, int32_t line);
void set_exception_record_observer(exception_record_observer observer) noexcept;

// The log file's path for a host executable: its directory, then kivo-log, then its file name
// with the last extension replaced by .seh. Relative to the current directory when the module
// path holds no separator.
std::string build_log_path(const std::string& module_path, char separator);

// Removes the last extension of a path in place: 0 when removed, -1 when there is none (a full
// stop in a directory name is not an extension).
int strip_extension(std::string& path, char separator);

// The base name of a source path, so records carry no directories of the build machine.
constexpr const char* source_file_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            name = p + 1;
        }
    }
    return name;
}

enum class on_exception { pass_on, drop };

// A catch-all handler around body: an exception leaving it is recorded with func (the qualified
// name of the handling function) and the file and line of this call, then passed on or dropped.
// True when body completed. The file and line come from default arguments, so they name the
// caller (the compilers' builtins underneath std::source_location, which the clang used for
// fuzzing lacks).
template <class Body>
bool recorded(const char* func, on_exception then, Body&& body, const char* file = __builtin_FILE(),
              int32_t line = __builtin_LINE()) {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (...) {
        write_exception_log(source_file_name(file), func, line);
        if (then == on_exception::pass_on) {
            throw;
        }
        return false;
    }
}

}  // namespace vornak

#endif
