// Automatic gain control for recorded audio: one gain per sample, steered so that the smoothed
// power of the output approaches a fixed target. Single-precision state; each step is computed
// in double precision and rounded to single precision where the algorithm says so, so results
// are bit-exact on every platform (build with floating-point contraction off).
// Not thread-safe: one state per line, used by one thread at a time.
#ifndef VORNAK_DSP_AGC_H
#define VORNAK_DSP_AGC_H

#include <cstdint>

namespace vornak {

struct agc_state {
    float gain;
    float in_power;
    float out_power;
    float smoothing;
    float adapt_rate;
    float target_power;
    float weight_offset;
    float out_scale;
    float gain_min;
    float gain_max;

    // Every field to its initial value.
    void agc_reset();
};

// Levels one sample and advances the state; the result lies in -32768..32767.
int32_t apply_agc(agc_state& state, int16_t sample);

// apply_agc on each of count samples in order, each result written back before the next
// sample is taken: the same bits, with the coefficients read once for the block.
void apply_agc_block(agc_state& state, int16_t* samples, int count);

}  // namespace vornak

#endif
