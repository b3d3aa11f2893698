// Exception log: every catch-all handler at the tool's entry points records where it caught an
// exception in a text file beside the host executable before it re-raises or drops it.
// Process-wide; safe to call from any thread; never raises and never reports a failure.
#ifndef VORNAK_DIAG_EXCEPTION_LOG_H
#define VORNAK_DIAG_EXCEPTION_LOG_H

#include <cstdint>

namespace vornak {

// Appends one record: source file, function and line of the catching handler, and an optional
// message (null for none).
void write_exception_log(const char* file, const char* func, int32_t line,
                         const char* msg = nullptr) noexcept;

// Called after every record with the record's location; null for none. For tests that
// observe which handlers caught an exception.
using exception_record_observer = void (*)(const char* file, const char* func, int32_t line);
void set_exception_record_observer(exception_record_observer observer) noexcept;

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

}  // namespace vornak

// Records the exception being handled, at the line of this catch block.
#define VORNAK_LOG_EXCEPTION(func) \
    ::vornak::write_exception_log(::vornak::source_file_name(__FILE__), func, __LINE__)

#endif
