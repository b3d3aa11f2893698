/*
 * Returns the version text fixed by a macro at build time.
 */
#include "vornak_cid.h"

namespace vornak_cid {

const char* version() {
    return VORNAK_CID_VERSION;
}

}  // namespace vornak_cid
