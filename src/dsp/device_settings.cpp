#include "dsp/device_settings.h"

namespace vornak {

// The settings file is not read yet: the default 2600 (0.26) applies.
int16_t read_thr_rowrel() {
    return static_cast<int16_t>(2600 * 32768 / 10000);
}

}  // namespace vornak
