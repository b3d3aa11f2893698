// The device settings file "kivo.ini" beside the host executable, holding the DTMF row relative
// threshold (section "device", key "dtmf_thr_rowrel"), written with its default when missing.
#ifndef VORNAK_DSP_DEVICE_SETTINGS_H
#define VORNAK_DSP_DEVICE_SETTINGS_H

#include <cstdint>

namespace vornak {

// The row relative threshold in Q15 (8519 with the default setting). Never fails.
int16_t read_thr_rowrel();

}  // namespace vornak

#endif
