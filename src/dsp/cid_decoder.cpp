#include "dsp/cid_decoder.h"

namespace vornak {

cid_decoder::cid_decoder() = default;
cid_decoder::~cid_decoder() = default;

bool cid_decoder::process_frame(const int16_t* frame) {
    bool ended = false;
    for (int i = 0; i < frame_samples; ++i) {
        if (process_sample(frame[i])) {
            reset();
            ended = true;
        }
    }
    return ended;
}

// The demodulation chain is not built yet: every sample is taken as silence.
bool cid_decoder::process_sample(int16_t) {
    return false;
}

void cid_decoder::reset() {
    OnCidReset();
}

void cid_decoder::on_plug_in() {}
void cid_decoder::on_line_ringing() {
    reset();
}
void cid_decoder::on_line_reset() {}
void cid_decoder::on_ring_cancel() {
    reset();
}
void cid_decoder::on_line_hook_off() {
    reset();
}

void cid_decoder::OnCidData(uint8_t) {}
void cid_decoder::OnLowPassSample(int16_t) {}
void cid_decoder::OnLowPassMark(int16_t) {}
void cid_decoder::OnFoundCarrier(int32_t) {}
void cid_decoder::OnCidReset() {}

}  // namespace vornak
