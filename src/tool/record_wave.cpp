// The per-frame pipeline and the demodulator's notifications as the tool handles them.
#include "tool/kivo_toolbox_impl.h"

namespace vornak {

// The pipeline is not built yet: frames pass untouched.
void CKivoTool::handle_record_wave(int16_t*, uint32_t) {}

void CKivoTool::OnCidData(uint8_t) {}
void CKivoTool::OnLowPassMark(int16_t) {}
void CKivoTool::OnFoundCarrier(int32_t) {}
void CKivoTool::OnCidReset() {}

}  // namespace vornak
