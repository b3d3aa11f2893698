// DTMF key detector, one per recorded line. Works on whole 20 ms frames: a private copy is
// scaled to a fixed level, eight Goertzel resonators measure the key tones, and the strongest
// row and column tones must pass a presence, a twist and a relative-level test. A key is
// reported once it passes on two consecutive frames, the second loud enough; then the tone must
// go away (re-arm) before the next key counts. Integer arithmetic only, in Q15 where fractional.
// Not thread-safe: the owner must keep init and detect_frame from overlapping.
#ifndef VORNAK_DSP_DTMF_DECODER_H
#define VORNAK_DSP_DTMF_DECODER_H

#include <cstdint>

#include "dsp/agc.h"
#include "vornak_ktool.h"

namespace vornak {

class dtmf_decoder {
public:
    static constexpr int tones = 8;  // four rows (low group), then four columns (high group)
    static constexpr int keys = 16;
    static constexpr uint16_t no_digit = 16;

    dtmf_decoder();
    virtual ~dtmf_decoder();
    dtmf_decoder(const dtmf_decoder&) = delete;
    dtmf_decoder& operator=(const dtmf_decoder&) = delete;

    // Back to the freshly initialised state (on hook, not armed, no candidate); reads the row
    // threshold from the settings file, which it may create or repair.
    virtual void init();
    // Analyses one frame (never written). True when a key is confirmed in this frame; only
    // then is its code (0-9, 10-13 for A-D, 14 *, 15 #) stored through digit_out, which may be
    // null. A non-zero mode selects the stricter limits used during a conversation.
    virtual bool detect_frame(const int16_t* frame, uint16_t* digit_out, uint8_t mode);

protected:
    struct goertzel_pair {
        int16_t s_prev2;  // resonator output two samples back
        int16_t s_prev1;  // one sample back
    };

    // The strongest and second-strongest energy of each group; the indexes count within it.
    struct peaks {
        int16_t row_max;
        int16_t row_2nd;
        int row_idx;
        int16_t col_max;
        int16_t col_2nd;
        int col_idx;
    };

    // The steps of detect_frame, in its order.
    void normalize_frame(uint32_t abs_sum);  // abs_sum: sum of |x| over the copy
    void goertzel_frame();                   // the resonators over every sample of the copy
    void compute_energies();
    peaks find_peaks() const;
    // May advance rearm_count (a frame without a dual tone while not armed).
    bool check_presence(const peaks& p);
    bool check_twist(const peaks& p) const;
    bool check_relative(const peaks& p) const;

    int16_t samples[frame_samples];
    uint16_t last_digit;  // the candidate: passed everything in the previous frame; 16 = none
    int32_t rearm_count;  // frames without a dual tone since the last report
    goertzel_pair goertzel_state[tones];
    int16_t energy[tones];
    int16_t coef[tones];        // Q15 cos of each tone's normalised frequency
    uint16_t digit_keys[keys];  // row index * 256 + column index, by digit code
    int16_t thr_rowrel;         // Q15: the second row tone may carry at most this of the first
    int16_t thr_presence;       // the weaker group peak must exceed this
    int16_t twist_row;          // Q15 limits on weaker / stronger peak, by the stronger group
    int16_t twist_col;
    uint8_t offhook;
    // Another stage's work run ahead within the resonators' per-sample loop, one step a sample
    // (the owner's levelling of the same frame), or null. Set by the owner around a frame.
    agc_run_ahead* levelling_ahead = nullptr;

private:
    void set_mode(uint8_t mode);
    int32_t rearm_need() const { return offhook != 0 ? 2 : 1; }
};

}  // namespace vornak

#endif
