#include "dsp/agc.h"

#include <algorithm>
#include <cmath>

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

// Every step works in double precision on single-precision operands; to_single marks the
// points where a step's result is rounded (to nearest even) to single precision.
constexpr float to_single(double v) {
    return static_cast<float>(v);
}

constexpr double sample_to_unit = 3.0517578e-5;  // * x, then rounded: exactly x / 32768
// What the exact scaling below rests on: the constant lies within 5e-9 (relative) below 2^-15.
static_assert(sample_to_unit < 0x1p-15 && (0x1p-15 - sample_to_unit) < 5e-9 * 0x1p-15);
constexpr double collapse_limit = 0.0001;  // |gain| below this restarts from 1.0
constexpr double loud_gain = 20.0;         // above this only 0.625 of the gain applies
constexpr double loud_gain_share = 0.625;
constexpr double level_window_low = 5e-6;  // in_power strictly inside this window ...
constexpr double level_window_high = 0.1;
constexpr double level_pivot = 0.01;  // ... scales by (0.01 - in_power) * 4 + 1.2
constexpr double level_slope = 4.0;
constexpr double level_base = 1.2;
constexpr double out_power_weight = 3.0;
constexpr double out_max = 32767.0;
constexpr double out_min = -32768.0;

// The coefficients as the steps read them; only agc_reset writes them, so a block may read
// them once.
struct coefficients {
    double one_minus_smoothing;
    double adapt_rate;
    double target_power;
    double weight_offset;
    float out_scale;
    float gain_min;
    float gain_max;

    explicit coefficients(const agc_state& s)
        : one_minus_smoothing(1.0 - static_cast<double>(s.smoothing)),
          adapt_rate(s.adapt_rate),
          target_power(s.target_power),
          weight_offset(s.weight_offset),
          out_scale(s.out_scale),
          gain_min(s.gain_min),
          gain_max(s.gain_max) {}
};

// The moving part of the state.
struct moving {
    float gain;
    float in_power;
    float out_power;
};

// Two facts let some steps skip a conversion and keep their bits:
// - One operation (+, -, *, /) on two single-precision operands, carried out in double precision
//   and rounded to single, gives exactly what the operation gives in single precision: a double
//   holds more than twice the bits of a float and two more, so the second rounding never moves
//   the result. A 16-bit sample is exact as a float.
// - v * 3.0517578e-5 rounded to single is exactly v / 32768 for every float v the steps pass
//   (a 16-bit sample, or a levelled value, 0 or of magnitude above 1e-5): v / 32768 is itself a
//   float, and the constant lies 4.1e-9 (relative) below 2^-15, far inside the half step of 2^-25
//   or more (relative) to the next float. So the product is v scaled by 2^-15, exact in double.
inline int32_t level(const coefficients& c, moving& m, int16_t sample) {
    const double xn_d = static_cast<double>(sample) * 0x1p-15;
    const float in_power =
        to_single(m.in_power - c.one_minus_smoothing * (m.in_power - xn_d * xn_d));
    const double in_power_d = in_power;

    // The gain moves with the output power of the previous sample.
    float g =
        to_single(m.gain * (1.0 + ((c.adapt_rate * in_power_d) * (c.target_power - m.out_power)) /
                                      (c.weight_offset + in_power_d)));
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

// level() for the coefficients as agc_reset writes them, the only values they take, with the
// same bits and a shorter chain from one sample's output power to the next one's (the gain, the
// output and the output power of a sample wait on that chain; the input power does not). Three
// multiplications leave the chain, each by a power of two, which scales a value exactly and
// commutes with rounding as long as nothing falls below the normal range of a double (nothing
// here comes within 2^-200 of it):
// - out_scale (0.5) moves onto the sample: 0.5 * round(g * x) = round(g * (0.5 x)), with 0.5 x
//   exact in single precision, and in the loud branch 0.5 * round((g x) 0.625) =
//   round(g (0.3125 x)), with g x, its 0.625 and 0.3125 x all exact in double.
// - The normalised output yn = y 2^-15 (exact, see above) and (yn * 3) * yn = 3 y^2 2^-30 are
//   exact in double: y has 24 significant bits, 3 y^2 at most 50. So that term is
//   y * (y * 3 2^-30), and with the weight 2^-5 = 1 - smoothing folded in, y * (y * 3 2^-35).
// - 2^-5 * round(out_power - p) = round(2^-5 out_power - 2^-5 p), and 2^-5 out_power leaves the
//   chain with out_power known a sample early.
struct reset_coefficients {
    static constexpr float smoothing = 0.96875f;
    static constexpr double weight = 0x1p-5;  // 1 - smoothing, exactly
    static_assert(1.0 - static_cast<double>(smoothing) == weight);
    static constexpr float out_scale = 0.5f;
    static constexpr double loud_x_scale = 0.3125;  // loud_gain_share * out_scale, exactly
    static_assert(loud_gain_share * out_scale == loud_x_scale);
    static constexpr double weighted_power_scale = out_power_weight * 0x1p-30 * weight;

    static bool hold(const agc_state& s) {
        return s.smoothing == smoothing && s.out_scale == out_scale;
    }
};

inline int32_t level_reset_coefficients(const coefficients& c, moving& m, int16_t sample) {
    using r = reset_coefficients;
    const double x_d = sample;
    const double xn_d = x_d * 0x1p-15;
    const float in_power = to_single(m.in_power - r::weight * (m.in_power - xn_d * xn_d));
    const double in_power_d = in_power;

    const double out_power_d = m.out_power;
    float g =
        to_single(m.gain * (1.0 + ((c.adapt_rate * in_power_d) * (c.target_power - out_power_d)) /
                                      (c.weight_offset + in_power_d)));
    if (std::fabs(static_cast<double>(g)) < collapse_limit) {
        g = 1.0f;
    }
    if (g > c.gain_max) {
        g = c.gain_max;
    } else if (g < c.gain_min) {
        g = c.gain_min;
    }

    const double g_d = g;
    float y = std::fabs(g_d) > loud_gain ? to_single(g_d * (x_d * r::loud_x_scale))
                                         : g * (r::out_scale * static_cast<float>(sample));
    if (level_window_low < in_power_d && in_power_d < level_window_high) {
        y = to_single(y * ((level_pivot - in_power_d) * level_slope + level_base));
    }

    const double y_d = y;
    const double weighted_term = y_d * (y_d * r::weighted_power_scale);
    const float out_power = to_single(out_power_d - (r::weight * out_power_d - weighted_term));

    m.gain = g;
    m.in_power = in_power;
    m.out_power = out_power;

    // Truncates toward zero.
    return static_cast<int32_t>(std::min(std::max(y_d, out_min), out_max));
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

}  // namespace vornak
