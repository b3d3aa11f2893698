/*
 * Keeps one module for the process, loaded on first use.
 */
#include "host/module_loader.h"

namespace host {

module& built_module() {
    static module m(VORNAK_KTOOL_MODULE);
    return m;
}

}  // namespace host
