#include "dsp/dtmf_decoder.h"

namespace vornak {

dtmf_decoder::dtmf_decoder() = default;
dtmf_decoder::~dtmf_decoder() = default;

// The detector is not built yet: init holds no state and no frame confirms a key.
void dtmf_decoder::init() {}

bool dtmf_decoder::process_frame(const int16_t*, uint16_t*, uint8_t) {
    return false;
}

}  // namespace vornak
