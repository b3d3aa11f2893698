// FSK caller-ID demodulator (1200 bit/s, mark positive), one per recorded line.
// Frames are taken one sample at a time; decoded characters, the carrier-found notice and the
// end of each message are reported through virtual notifications that a derived class
// overrides. Not thread-safe: the owner must keep reset and process_frame from overlapping.
#ifndef VORNAK_DSP_CID_DECODER_H
#define VORNAK_DSP_CID_DECODER_H

#include <cstdint>

namespace vornak {

class cid_decoder {
public:
    static constexpr int frame_samples = 160;

    cid_decoder();
    virtual ~cid_decoder();
    cid_decoder(const cid_decoder&) = delete;
    cid_decoder& operator=(const cid_decoder&) = delete;

    // Runs 160 samples through process_sample, resetting after each one that ends a message.
    // True when a message ended in this frame. Never writes the frame.
    virtual bool process_frame(const int16_t* frame);
    // One sample of the per-sample chain; true when the current message has ended.
    virtual bool process_sample(int16_t sample);
    // Back to the initial state; then OnCidReset.
    virtual void reset();

    // Line-event hooks.
    virtual void on_plug_in();
    virtual void on_line_ringing();
    virtual void on_line_reset();
    virtual void on_ring_cancel();
    virtual void on_line_hook_off();

    // Notifications; the base class does nothing in each.
    virtual void OnCidData(uint8_t byte);
    virtual void OnLowPassSample(int16_t value);
    virtual void OnLowPassMark(int16_t dc_level);
    virtual void OnFoundCarrier(int32_t mark_bits);
    virtual void OnCidReset();
};

}  // namespace vornak

#endif
