#include <windows.h>

#include "host/module_loader.h"

namespace host {

module::module(const std::string& path) {
    handle_ = ::LoadLibraryA(path.c_str());
    if (handle_ == nullptr) {
        error_ = "LoadLibraryA failed for " + path + ", error " + std::to_string(::GetLastError());
        return;
    }
    // GetProcAddress hands back a generic function pointer; the entry point's type is known.
    const FARPROC entry = ::GetProcAddress(static_cast<HMODULE>(handle_), "create_vornak_ktool");
    create_ = reinterpret_cast<create_vornak_ktool_fn>(reinterpret_cast<void (*)()>(entry));
    if (create_ == nullptr) {
        error_ = "create_vornak_ktool not found";
    }
}

module::~module() {
    if (handle_ != nullptr) {
        ::FreeLibrary(static_cast<HMODULE>(handle_));
    }
}

}  // namespace host
