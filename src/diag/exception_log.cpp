#include "diag/exception_log.h"

#include <atomic>

namespace vornak {

namespace {
std::atomic<exception_record_observer> record_observer{nullptr};
}  // namespace

void set_exception_record_observer(exception_record_observer observer) noexcept {
    record_observer.store(observer);
}

// The log file is not written yet: records only reach the observer.
void write_exception_log(const char* file, const char* func, int32_t line, const char*) noexcept {
    if (exception_record_observer observer = record_observer.load()) {
        observer(file, func, line);
    }
}

}  // namespace vornak
