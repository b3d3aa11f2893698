#include "diag/exception_log.h"

namespace vornak {

// The log file is not written yet: records are dropped.
void write_exception_log(const char*, const char*, int32_t, const char*) noexcept {}

}  // namespace vornak
