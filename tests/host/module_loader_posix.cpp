/*
 * Opens the module with dlopen and looks up its factory by name. Either failure leaves its reason
 * in error_ and loaded() false.
 */
#include "host/module_loader.h"

#include <dlfcn.h>

namespace host {

module::module(const std::string& path) {
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error_ = ::dlerror();
        return;
    }
    create_ = reinterpret_cast<create_vornak_ktool_fn>(::dlsym(handle_, "create_vornak_ktool"));
    if (create_ == nullptr) {
        error_ = "create_vornak_ktool not found";
    }
}

module::~module() {
    // A failed dlopen leaves nothing to close.
    if (handle_ != nullptr) {
        ::dlclose(handle_);
    }
}

}  // namespace host
