#include "dsp/agc.h"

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
constexpr double collapse_limit = 0.0001;        // |gain| below this restarts from 1.0
constexpr double loud_gain = 20.0;               // above this only 0.625 of the gain applies
constexpr double loud_gain_share = 0.625;
constexpr double level_window_low = 5e-6;  // in_power strictly inside this window ...
constexpr double level_window_high = 0.1;
constexpr double level_pivot = 0.01;  // ... scales by (0.01 - in_power) * 4 + 1.2
constexpr double level_slope = 4.0;
constexpr double level_base = 1.2;
constexpr double out_power_weight = 3.0;
constexpr double out_max = 32767.0;
constexpr double out_min = -32768.0;

}  // namespace

int32_t apply_agc(agc_state& s, int16_t sample) {
    const double x = sample;
    const double smoothing = s.smoothing;

    const float xn = to_single(x * sample_to_unit);
    const double xn_d = xn;
    const float in_power = to_single(s.in_power - (1.0 - smoothing) * (s.in_power - xn_d * xn_d));
    const double in_power_d = in_power;

    // The gain moves with the output power of the previous sample.
    float g = to_single(s.gain * (1.0 + ((s.adapt_rate * in_power_d) *
                                         (static_cast<double>(s.target_power) - s.out_power)) /
                                            (s.weight_offset + in_power_d)));
    if (-collapse_limit < g && g < collapse_limit) {
        g = 1.0f;
    }
    if (g > s.gain_max) {
        g = s.gain_max;
    } else if (g < s.gain_min) {
        g = s.gain_min;
    }

    const double g_d = g;
    float y = (g_d > loud_gain || g_d < -loud_gain) ? to_single((g_d * x) * loud_gain_share)
                                                    : to_single(g_d * x);
    y = to_single(s.out_scale * static_cast<double>(y));
    if (level_window_low < in_power_d && in_power_d < level_window_high) {
        y = to_single(y * ((level_pivot - in_power_d) * level_slope + level_base));
    }

    // The output power follows the unclipped value, so a clipped burst pulls the gain down fast.
    const double yn_d = to_single(y * sample_to_unit);
    const float out_power = to_single(
        s.out_power - (1.0 - smoothing) * (s.out_power - (yn_d * out_power_weight) * yn_d));

    s.gain = g;
    s.in_power = in_power;
    s.out_power = out_power;

    double clamped = y;
    if (clamped > out_max) {
        clamped = out_max;
    } else if (clamped < out_min) {
        clamped = out_min;
    }
    return static_cast<int32_t>(clamped);  // truncates toward zero
}

}  // namespace vornak
