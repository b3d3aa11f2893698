// Collects the function names of the exception records written while it lives, in order, so a
// test can see which handlers caught an exception. One at a time.
#ifndef VORNAK_TESTS_UNIT_EXCEPTION_RECORDS_H
#define VORNAK_TESTS_UNIT_EXCEPTION_RECORDS_H

#include <string>
#include <vector>

#include "diag/exception_log.h"

namespace test {

class exception_records {
public:
    exception_records() {
        names().clear();
        vornak::set_exception_record_observer(&remember);
    }
    ~exception_records() { vornak::set_exception_record_observer(nullptr); }
    exception_records(const exception_records&) = delete;
    exception_records& operator=(const exception_records&) = delete;

    const std::vector<std::string>& functions() const { return names(); }
    bool empty() const { return names().empty(); }
    void clear() { names().clear(); }

private:
    static std::vector<std::string>& names() {
        static std::vector<std::string> n;
        return n;
    }
    static void remember(const char*, const char* func, int32_t) { names().emplace_back(func); }
};

}  // namespace test

#endif
