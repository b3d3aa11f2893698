// FSK caller-ID demodulator (1200 bit/s; 1200/2200 Hz and 1300/2100 Hz tone pairs), one per
// recorded line. Each sample is level-normalised, band-passed, multiplied by a resonator-shifted
// copy of itself and low-passed, giving a value that is positive for the mark tone; a bit clock
// that re-times on every sign change reads bits from it, a channel seizure fixes its DC level,
// and a framer assembles start/8 data/stop characters. Results go out through virtual
// notifications. Threads: history_lock guards the DC history only; the owner must keep reset
// and process_frame from overlapping.
#ifndef VORNAK_DSP_CID_DECODER_H
#define VORNAK_DSP_CID_DECODER_H

#include <array>
#include <cstdint>

#include "dsp/agc.h"
#include "dsp/fsk_front_end.h"
#include "platform/platform.h"
#include "vornak_ktool.h"

namespace vornak {

class cid_decoder {
public:
    cid_decoder();
    virtual ~cid_decoder();
    cid_decoder(const cid_decoder&) = delete;
    cid_decoder& operator=(const cid_decoder&) = delete;

    // Runs 160 samples through the chain, resetting after each one that ends a message. True
    // when a message ended in this frame. Never writes the frame. The front end works on the
    // samples as a block and the bit recovery takes them one by one; process_sample is not
    // called.
    virtual bool process_frame(const int16_t* frame);
    // One sample of the chain on its own; true when the current message has ended.
    virtual bool process_sample(int16_t sample);
    // Back to the initial state; then OnCidReset.
    virtual void reset();

    // Notifications; the base class does nothing in each. Never called with history_lock held.
    virtual void OnCidData(uint8_t byte);
    // The low-pass outputs (before the DC level is taken off) of each run of samples that
    // completes: once a frame, and once more for each message that ends inside it (the samples up
    // to the one that ended it, before the reset). A run that a notification leaves by an
    // exception is not reported.
    virtual void OnLowPassBlock(const int16_t* values, int32_t count);
    virtual void OnLowPassMark(int16_t dc_level);
    virtual void OnFoundCarrier(int32_t mark_bits);
    virtual void OnCidReset();

protected:
    static constexpr int history_capacity = 512;
    static constexpr int history_recent_skipped = 12;  // the seizure's end, left out of the mean
    static constexpr int16_t initial_dc_level = 8;
    static constexpr int gate_length = 7;
    static constexpr int32_t silence_sum = 140;  // over the gate_length newest |y|
    // Silence reaches the gate as |0 - dc_level| on every sample, so only a level within this
    // limit lets gate_length of them fall below silence_sum and end the message. A loud line with a
    // slightly offset carrier or a louder tone averages further out: there the gate measures
    // against the level held to the limit, while bits are still decided against the estimate,
    // so the silence after the message neither keeps it open nor decodes as bytes.
    static constexpr int16_t dc_level_limit = (silence_sum - 1) / gate_length;
    static_assert(initial_dc_level <= dc_level_limit);
    static constexpr int32_t seizure_alternations = 100;
    static constexpr int32_t carrier_mark_bits = 20;
    static constexpr int32_t max_characters = 300;

    // Bit clock, counted in thirds of a sample: at 8000 samples per second a bit of 1200 bit/s
    // lasts 20/3 samples. Every sign change of y starts the count again at bit 1.
    static constexpr int32_t thirds_per_sample = 3;
    static constexpr int32_t thirds_per_bit = 20;
    static_assert(thirds_per_bit * 1200 == thirds_per_sample * 8000);
    static constexpr int32_t first_bit = 1;
    // The bit_index-th bit after a sign change is taken from the first sample looked at that
    // lies within 3 samples (9 thirds) of its place, bit_index bit lengths after the change.
    static constexpr int32_t bit_tolerance_thirds = 9;
    // Samples from one look to the next: 4 after a bit is read or a sign change (that sample
    // counted), 1 after a look that fell outside the tolerance.
    static constexpr int32_t look_after_bit = 4;
    static constexpr int32_t look_again = 1;

    // Character framing, positions of frame_pos: waiting for a start bit, the start bit, data
    // bits 2 to 9, the stop bit.
    static constexpr int32_t before_start = 0;
    static constexpr int32_t start_position = 1;
    static constexpr int32_t stop_position = 10;
    // Data bits arrive least significant first. Each enters shift_reg at this weight and moves
    // down one place per bit, and the register is halved once more at the stop bit, so the
    // first data bit ends at weight 1.
    static constexpr uint16_t data_bit_entry = 1u << 9;

    // since_crossing, bit_index and mark_run stop here (3.5 hours of one sign at 8000 samples
    // per second), so the bit clock's products in thirds stay inside 32 bits.
    static constexpr int32_t run_limit = 100'000'000;
    static_assert(int64_t{thirds_per_bit} * run_limit <= INT32_MAX);

    // Coefficients (Q15), from devtools/fsk-design/design_coefficients.py, which derives them,
    // prints their measured responses, proves the bounds below and checks these arrays (--check; it
    // fails if an array differs from the design or a bound passes 32767). Both tone pairs,
    // 1200/2200 Hz and 1300/2100 Hz, lie symmetrically about 1700 Hz, and so does the spectrum of
    // the alternating-bit seizure (lines at 1700 + k * 600 Hz); the design leans on that.
    //
    // Headroom: for every input sequence whatever (a line driven far over full scale and clipped
    // is close to a square wave), no sum or partial sum of any stage passes the 16-bit range, so
    // the wrap-around never happens. Proven worst |value|, limit 32767:
    //   band-pass 32765 (sum |bp_coef|), section 32512, product 32510, low-pass 30151.
    //
    // bp_coef: 31-tap Kaiser-windowed (beta 12) sinc band-pass with edges at 800 and 2600 Hz
    // (the outer taps round to 0): peak gain 0.68 at 1700 Hz, 0.6 dB less at 1200/2200 Hz, at
    // least 12 dB less below 600 Hz and above 2800 Hz, 45 dB less below 300 Hz and above
    // 3300 Hz. Scaled so that the sum of |coefficients| is 32765: no input wraps its sum.
    static constexpr std::array<int16_t, 31> bp_coef = {
        0,    0,     0,     -10, -17,  38,  11,  55, 518, 125, -515, 421, -2056, -5577, 2076, 9927,
        2076, -5577, -2056, 421, -515, 125, 518, 55, 11,  38,  -17,  -10, 0,     0,     0,
    };
    // disc_coef: c0..c2 feed forward, c3 and c4 (= 2r cos(theta), -r^2) feed back: poles at
    // radius 0.7 and 1750 Hz. The feed-forward taps are the one direction in which the mean
    // product of the alternating-bit signal vanishes for both tone pairs, so the DC level
    // estimated at the seizure stays at the truncation bias (about -9) instead of growing with
    // the square of the input level; the sign makes mark positive. Scaled so that the sum of
    // |h| of band-pass and section together is 0.99 (the worst input, the signs of h, cannot
    // wrap the section), then c0 trimmed on the exact integer chain so that the mean at -4 dBm0
    // matches the mean at -20 dBm0. The poles sit at 1750 Hz, not 1800: at 1800 Hz, Bell 202
    // bursts 1.5 % low with the mark 10 dB over the space, at 20 dB SNR and -30 to -40 dBm0,
    // decoded in 91 % of 800 trials against 98 % here.
    static constexpr std::array<int16_t, 5> disc_coef = {-455, 17643, 2317, 8950, -16056};
    // lp_coef: 15-tap Hamming-windowed sinc low-pass, -6 dB at 1400 Hz: 600 Hz (alternating
    // bits) passes at -0.2 dB, the products at twice the tone frequencies (2400-4400 Hz, folded
    // to 2400-4000 Hz) are at least 48 dB down. Its largest tap at full Q15 scale (DC gain
    // 2.87): a steady mark or space at normalised level then lies about 90 from the truncation
    // bias, clear of the silence limit of 20 per sample and of the seizure threshold of 8. The
    // worst input's products stay below the limit (bounded as quadratic forms of the input).
    static constexpr std::array<int16_t, 15> lp_coef = {
        336, 192, -1068, -3101, -999, 9966, 25342, 32767, 25342, 9966, -999, -3101, -1068, 192, 336,
    };
    static_assert(
        [] {
            int32_t sum = 0;
            for (int16_t c : bp_coef) {
                sum += c < 0 ? -c : c;
            }
            return sum <= 32767;
        }(),
        "some input could wrap the band-pass sum");

    // Front end, one stage for one value each, every stage a function of the previous one's
    // output (the frame path runs them over blocks: fsk_front_end).
    int16_t normalize_sample(int16_t sample) { return front_end.normalize_one(sample); }
    int16_t band_pass(int16_t value) { return front_end.band_pass_one(value); }
    int16_t discriminate(int16_t value) { return front_end.discriminate_one(value); }
    int16_t low_pass(int16_t value) { return front_end.low_pass_one(value); }
    // The front end over count samples, then the bit recovery of each; stops after the sample
    // that ends a message (message_end set). Returns the samples taken.
    int run_samples(const int16_t* samples, int count, bool& message_end);
    // The bit recovery of run_samples.
    int recover_run(int count, bool& message_end);
    // Keeps the front end and the history where the first count samples of the run left them.
    void finish_run(int count);
    // Appends the run's low-pass outputs up to (not including) sample `end` to the history.
    void feed_history(int end);
    // Bit and byte recovery on the DC-corrected value y.
    bool recover(int16_t y);
    bool silence_gate(int16_t y);  // true: silent
    void seizure_step(int32_t bit);
    void mark_step(int32_t bit);
    bool frame_bit(int32_t bit);  // true: the message is complete
    // Everything reset restores, without the notification.
    void clear_state();

    // DC history: a ring of the newest low-pass outputs, oldest at history_first.
    std::array<int16_t, history_capacity> history;
    int32_t history_first;
    int32_t history_count;
    platform::mutex history_lock;
    int16_t dc_level;
    uint8_t dc_fixed;
    // dc_level less the level the silence gate measures against (dc_level held to
    // dc_level_limit); 0 whenever the estimate lies within the limit.
    int16_t gate_offset;

    fsk_front_end<bp_coef, disc_coef, lp_coef> front_end;
    // The run of samples being recovered: its low-pass outputs, how many of them the history
    // holds, and whether it is fed (no DC estimate when the run began). Outside a run
    // run_low_pass is null.
    const int16_t* run_low_pass;
    int32_t run_pos;  // the sample being recovered
    int32_t run_fed;
    bool run_feeds_history;
    // Another stage's work run ahead within the front end's per-sample loops, one step a
    // sample (the owner's levelling of the same frame), or null. Set by the owner around a
    // frame.
    agc_run_ahead* levelling_ahead = nullptr;

    std::array<int32_t, gate_length> gate_window;  // |y|, 0..32768
    int32_t gate_pos;                              // slot of the oldest entry
    int32_t gate_sum;
    int16_t prev_value;
    int32_t since_crossing;
    int32_t countdown;
    int32_t bit_index;
    uint8_t seizure_done;
    int32_t last_bit;
    int32_t alternations;
    uint8_t carrier_found;
    int32_t mark_run;
    uint8_t data_started;
    int32_t frame_pos;
    uint16_t shift_reg;
    int32_t byte_count;
};

}  // namespace vornak

#endif
