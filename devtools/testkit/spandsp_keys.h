// DTMF keys from spandsp's generator, an outside one beside ours (dtmf_signal.h). Not on
// Windows (spandsp_reference.h).
#ifndef VORNAK_TESTKIT_SPANDSP_KEYS_H
#define VORNAK_TESTKIT_SPANDSP_KEYS_H

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/spandsp_reference.h"

namespace test {

// The keys through spandsp's generator, each on for on_ms and followed by off_ms of silence.
std::vector<int16_t> spandsp_keys(const std::string& keys, int on_ms = 50, int off_ms = 55,
                                  int level_dbm0 = -10, int twist_db = 0);

}  // namespace test

#endif
