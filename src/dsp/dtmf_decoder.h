// DTMF key detector, one per recorded line. Works on whole 20 ms frames: a private copy is
// scaled to a fixed level, eight Goertzel resonators measure the key tones, and a key is
// reported once it passes every test on two consecutive frames. Not thread-safe: the owner
// must keep init and process_frame from overlapping.
#ifndef VORNAK_DSP_DTMF_DECODER_H
#define VORNAK_DSP_DTMF_DECODER_H

#include <cstdint>

namespace vornak {

class dtmf_decoder {
public:
    static constexpr int frame_samples = 160;
    static constexpr uint16_t no_digit = 16;

    dtmf_decoder();
    virtual ~dtmf_decoder();
    dtmf_decoder(const dtmf_decoder&) = delete;
    dtmf_decoder& operator=(const dtmf_decoder&) = delete;

    // Back to the freshly initialised state; reads the row threshold from the settings file.
    virtual void init();
    // Analyses 160 samples (never written). True when a key is confirmed in this frame; only
    // then is its code (0-15) stored through digit_out, which may be null. offhook selects
    // the stricter limits used during a conversation.
    virtual bool process_frame(const int16_t* frame, uint16_t* digit_out, uint8_t offhook);
};

}  // namespace vornak

#endif
