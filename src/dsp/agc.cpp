/*
 * Levels 16-bit samples with a gain that adapts at each sample. The gain and two running power
 * averages live in agc_state and carry over between calls, so samples must arrive in stream order.
 * Single samples and blocks follow the same pattern: copy the moving values out, level, then write
 * them back. agc_run_ahead::finish() uses output prepared in advance only when the state and input
 * still match its starting point, and otherwise levels the block afresh.
 */
#include "dsp/agc.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace vornak {

void agc_state::agc_reset() {
    gain = 1.0f;
    in_power = 0.0f;
    out_power = 0.0f;
    smoothing = 0.96875f;
    adapt_rate = 0.03125f;
    target_power = 0.3f;
    weight_offset = 0.005f;
    out_scale = 0.5f;
    gain_min = -30.0f;
    gain_max = 30.0f;
}

namespace {

using namespace agc_detail;

// The steps as defined, for any coefficients (agc_detail holds the facts the steps rely on).
inline int32_t level(const coefficients& c, moving& m, int16_t sample) {
    const double xn_d = static_cast<double>(sample) * 0x1p-15;
    const float in_power =
        to_single(m.in_power - c.one_minus_smoothing * (m.in_power - xn_d * xn_d));
    const double in_power_d = in_power;

    // The gain moves with the output power of the previous sample.
    float g =
        to_single(m.gain * (1.0 + ((c.adapt_rate * in_power_d) * (c.target_power - m.out_power)) /
                                      (c.weight_offset + in_power_d)));
    // The update multiplies the old gain, so a gain near zero could hardly recover; it restarts at
    // 1.
    if (std::fabs(static_cast<double>(g)) < collapse_limit) {
        g = 1.0f;
    }
    if (g > c.gain_max) {
        g = c.gain_max;
    } else if (g < c.gain_min) {
        g = c.gain_min;
    }

    const double g_d = g;
    float y = std::fabs(g_d) > loud_gain
                  ? to_single((g_d * static_cast<double>(sample)) * loud_gain_share)
                  : g * static_cast<float>(sample);
    y = c.out_scale * y;
    // Both bounds are exclusive: an input power exactly on either leaves y unchanged.
    if (level_window_low < in_power_d && in_power_d < level_window_high) {
        y = to_single(y * ((level_pivot - in_power_d) * level_slope + level_base));
    }

    // The output power follows the unclipped value, so a clipped burst pulls the gain down fast.
    const double yn_d = static_cast<double>(y) * 0x1p-15;
    const float out_power = to_single(
        m.out_power - c.one_minus_smoothing * (m.out_power - (yn_d * out_power_weight) * yn_d));

    m.gain = g;
    m.in_power = in_power;
    m.out_power = out_power;

    // Truncates toward zero.
    return static_cast<int32_t>(std::min(std::max(static_cast<double>(y), out_min), out_max));
}

}  // namespace

int32_t apply_agc(agc_state& s, int16_t sample) {
    moving m{s.gain, s.in_power, s.out_power};
    const int32_t out = level(coefficients(s), m, sample);
    s.gain = m.gain;
    s.in_power = m.in_power;
    s.out_power = m.out_power;
    return out;
}

void apply_agc_block(agc_state& s, int16_t* samples, int count) {
    const coefficients c(s);
    moving m{s.gain, s.in_power, s.out_power};
    // The coefficients stay fixed for the whole block, so the choice of loop is made once, outside
    // it.
    if (reset_coefficients::hold(s)) {
        for (int i = 0; i < count; ++i) {
            samples[i] = static_cast<int16_t>(level_reset_coefficients(c, m, samples[i]));
        }
    } else {
        for (int i = 0; i < count; ++i) {
            samples[i] = static_cast<int16_t>(level(c, m, samples[i]));
        }
    }
    s.gain = m.gain;
    s.in_power = m.in_power;
    s.out_power = m.out_power;
}

namespace {

// Every field bit for bit: what the levelling of a block depends on.
bool same_bits(const agc_state& a, const agc_state& b) {
    // Compares bits rather than values: 0.0 and -0.0 count as different, while a NaN matches an
    // identical NaN.
    const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
    return bits(a.gain) == bits(b.gain) && bits(a.in_power) == bits(b.in_power) &&
           bits(a.out_power) == bits(b.out_power) && bits(a.smoothing) == bits(b.smoothing) &&
           bits(a.adapt_rate) == bits(b.adapt_rate) &&
           bits(a.target_power) == bits(b.target_power) &&
           bits(a.weight_offset) == bits(b.weight_offset) &&
           bits(a.out_scale) == bits(b.out_scale) && bits(a.gain_min) == bits(b.gain_min) &&
           bits(a.gain_max) == bits(b.gain_max);
}

}  // namespace

void agc_run_ahead::finish(agc_state& state, int16_t* block) {
    const size_t bytes = static_cast<size_t>(count_) * sizeof(int16_t);
    // A single differing sample or state bit rejects the prepared output, and the block is
    // levelled in place from the current state.
    if (at_.end == 0 || !same_bits(state, start_) || std::memcmp(block, input_, bytes) != 0) {
        apply_agc_block(state, block, count_);
        return;
    }
    cursor at = at_;
    // Steps through whatever part of the block was not yet prepared, working on a copy of the
    // cursor.
    while (at.next < count_) {
        at.step();
    }
    std::memcpy(block, out_, bytes);
    // Only the moving values need copying, since same_bits() has already shown the coefficients
    // equal.
    state.gain = at.state.gain;
    state.in_power = at.state.in_power;
    state.out_power = at.state.out_power;
}

}  // namespace vornak
