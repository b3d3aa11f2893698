// Loads the built library module at run time, as a host does, and finds its entry point.
#ifndef VORNAK_TESTS_HOST_MODULE_LOADER_H
#define VORNAK_TESTS_HOST_MODULE_LOADER_H

#include <string>

#include "vornak_ktool.h"

namespace host {

class module {
public:
    explicit module(const std::string& path);
    ~module();
    module(const module&) = delete;
    module& operator=(const module&) = delete;

    bool loaded() const { return handle_ != nullptr && create_ != nullptr; }
    const std::string& error() const { return error_; }
    IKivoTool* create(IKivoToolSink* sink, int32_t mode) const { return create_(sink, mode); }

private:
    void* handle_ = nullptr;
    create_vornak_ktool_fn create_ = nullptr;
    std::string error_;
};

// The module built with these tests.
module& built_module();

}  // namespace host

#endif
