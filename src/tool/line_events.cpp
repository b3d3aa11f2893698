// Line and device events: the line state, the resets they perform and the plug-in question.
#include "tool/kivo_toolbox_impl.h"

namespace vornak {

// The events are not built yet: every code is ignored.
void CKivoTool::handle_event(uint32_t) {}

void CKivoTool::on_pull_out() {}
void CKivoTool::on_event_6() {}
void CKivoTool::on_plug_in() {
    cid_decoder::on_plug_in();
}
void CKivoTool::on_line_ringing() {
    cid_decoder::on_line_ringing();
}
void CKivoTool::on_line_reset() {
    cid_decoder::on_line_reset();
}
void CKivoTool::on_ring_cancel() {
    cid_decoder::on_ring_cancel();
}
void CKivoTool::on_line_hook_off() {
    cid_decoder::on_line_hook_off();
}

}  // namespace vornak
