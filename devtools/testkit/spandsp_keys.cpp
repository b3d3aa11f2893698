#include "testkit/spandsp_keys.h"

#include <spandsp.h>

namespace test {

bool spandsp_available() {
    return true;
}

std::vector<int16_t> spandsp_keys(const std::string& keys, int on_ms, int off_ms, int level_dbm0,
                                  int twist_db) {
    dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
    dtmf_tx_set_level(tx, level_dbm0, twist_db);
    dtmf_tx_set_timing(tx, on_ms, off_ms);
    dtmf_tx_put(tx, keys.c_str(), -1);
    std::vector<int16_t> out;
    int16_t block[160];
    for (;;) {
        const int n = dtmf_tx(tx, block, 160);
        if (n <= 0) {
            break;
        }
        out.insert(out.end(), block, block + n);
    }
    dtmf_tx_free(tx);
    return out;
}

}  // namespace test
