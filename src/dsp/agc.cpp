#include "dsp/agc.h"

namespace vornak {

void agc_state::agc_reset() {
    gain = 1.0f;
    in_power = 0.0f;
    out_power = 0.0f;
    smoothing = 0.96875f;
    adapt_rate = 0.03125f;
    target_power = 0.3f;
    weight_offset = 0.005f;
    out_scale = 0.5f;
    gain_min = -30.0f;
    gain_max = 30.0f;
}

// The levelling is not built yet: samples pass unchanged.
int32_t apply_agc(agc_state&, int16_t sample) {
    return sample;
}

}  // namespace vornak
