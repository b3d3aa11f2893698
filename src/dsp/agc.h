// Automatic gain control for recorded audio: one gain per sample, steered so that the smoothed
// power of the output approaches a fixed target. Single-precision state; each step is computed
// in double precision and rounded to single precision where the algorithm says so, so results
// are bit-exact on every platform (build with floating-point contraction off).
// Each sample's gain waits on the previous sample's output power through a division: the work
// is one long serial chain. apply_agc_block runs it over a block; agc_run_ahead runs it a
// sample at a time inside other per-sample loops, where the processor overlaps the chain with
// their work, and gives the same bits. The steps live here, inline, for those loops.
// Not thread-safe: one state per line, used by one thread at a time.
#ifndef VORNAK_DSP_AGC_H
#define VORNAK_DSP_AGC_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vornak {

struct agc_state {
    float gain;
    float in_power;
    float out_power;
    // The coefficients: agc_reset writes them, always with agc_detail's values, and nothing else
    // writes them, so the steps take those values as constants.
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
// sample is taken.
void apply_agc_block(agc_state& state, int16_t* samples, int count);

namespace agc_detail {

// The initial state; the coefficients keep their initial values for good.
inline constexpr float initial_gain = 1.0f;
inline constexpr float initial_power = 0.0f;    // in_power and out_power
inline constexpr float smoothing = 0.96875f;    // 1 - 2^-5: the newest value weighs 1/32
inline constexpr float adapt_rate = 0.03125f;   // 2^-5
inline constexpr float target_power = 0.3f;     // 0.300000012 as a float
inline constexpr float weight_offset = 0.005f;  // 0.00499999989 as a float
inline constexpr float out_scale = 0.5f;
inline constexpr float gain_min = -30.0f;
inline constexpr float gain_max = 30.0f;

// Every step works in double precision on single-precision operands; to_single marks the
// points where a step's result is rounded (to nearest even) to single precision.
constexpr float to_single(double v) {
    return static_cast<float>(v);
}

inline constexpr double sample_to_unit = 3.0517578e-5;  // * x, then rounded: exactly x / 32768
// What the exact scaling below rests on: the constant lies within 5e-9 (relative) below 2^-15.
static_assert(sample_to_unit < 0x1p-15 && (0x1p-15 - sample_to_unit) < 5e-9 * 0x1p-15);
inline constexpr double collapse_limit = 0.0001;  // |gain| below this restarts from 1.0
inline constexpr double loud_gain = 20.0;         // above this only 0.625 of the gain applies
inline constexpr double loud_gain_share = 0.625;
inline constexpr double level_window_low = 5e-6;  // in_power strictly inside this window ...
inline constexpr double level_window_high = 0.1;
inline constexpr double level_pivot = 0.01;  // ... scales by (0.01 - in_power) * 4 + 1.2
inline constexpr double level_slope = 4.0;
inline constexpr double level_base = 1.2;
inline constexpr double out_power_weight = 3.0;
inline constexpr double out_max = 32767.0;
inline constexpr double out_min = -32768.0;

// The moving part of the state. Each field has 8 bytes of its own: two floats side by side GCC
// packs into one vector register in the loops that carry the steps along, and takes them apart
// again at every step.
struct moving {
    alignas(8) float gain;
    alignas(8) float in_power;
    alignas(8) float out_power;
};

// The levelling of one sample x is defined step by step, each step rounded to single precision:
//   xn = x * 3.0517578e-5; in_power -= (1 - smoothing) * (in_power - xn * xn);
//   g = gain * (1 + ((adapt_rate * in_power) * (target_power - out_power))
//                   / (weight_offset + in_power)),
//   1.0 if |g| < 0.0001, then held to gain_min..gain_max;
//   y = (g * x) * 0.625 if |g| > 20, else g * x; y = out_scale * y;
//   y *= (0.01 - in_power) * 4 + 1.2 if 5e-6 < in_power < 0.1;
//   yn = y * 3.0517578e-5; out_power -= (1 - smoothing) * (out_power - (yn * 3) * yn);
//   the result is y clamped to the 16-bit range, truncated toward zero.
// level() gives the same bits with a shorter chain from one sample's output power to the next
// one's (the gain, the output and the output power of a sample wait on that chain; the input
// power does not). Two facts let some steps skip a conversion and keep their bits:
// - One operation (+, -, *, /) on two single-precision operands, carried out in double precision
//   and rounded to single, gives exactly what the operation gives in single precision: a double
//   holds more than twice the bits of a float and two more, so the second rounding never moves
//   the result. A 16-bit sample is exact as a float.
// - v * 3.0517578e-5 rounded to single is exactly v / 32768 for every float v the steps pass
//   (a 16-bit sample, or a levelled value, 0 or of magnitude above 1e-5): v / 32768 is itself a
//   float, and the constant lies 4.1e-9 (relative) below 2^-15, far inside the half step of 2^-25
//   or more (relative) to the next float. So the product is v scaled by 2^-15, exact in double.
// Three multiplications leave the chain, each by a power of two, which scales a value exactly and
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
inline constexpr double weight = 0x1p-5;  // 1 - smoothing, exactly
static_assert(1.0 - static_cast<double>(smoothing) == weight);
static_assert(out_scale == 0.5f);
inline constexpr double loud_x_scale = 0.3125;  // loud_gain_share * out_scale, exactly
static_assert(loud_gain_share * out_scale == loud_x_scale);
inline constexpr double weighted_power_scale = out_power_weight * 0x1p-30 * weight;

// Two comparisons in single precision, each true for exactly the floats that the double one
// holds for: |g| < 0.0001 when |g| <= 0.0001f, the float nearest 0.0001, which lies below it
// with the next float above; and |g| > 20 when |g| > 20.0f, 20 being a float.
inline constexpr float collapse_at_most = 0.0001f;
static_assert(static_cast<double>(collapse_at_most) < collapse_limit &&
              static_cast<double>(std::bit_cast<float>(std::bit_cast<uint32_t>(collapse_at_most) +
                                                       1)) > collapse_limit);
inline constexpr float loud_above = 20.0f;
static_assert(static_cast<double>(loud_above) == loud_gain);

// One sample levelled as defined above; m moves on to the state after it.
inline int32_t level(moving& m, int16_t sample) {
    const double x_d = sample;
    const double xn_d = x_d * 0x1p-15;
    const float in_power = to_single(m.in_power - weight * (m.in_power - xn_d * xn_d));
    const double in_power_d = in_power;

    // The gain moves with the output power of the previous sample.
    const double out_power_d = m.out_power;
    float g = to_single(m.gain * (1.0 + ((static_cast<double>(adapt_rate) * in_power_d) *
                                         (static_cast<double>(target_power) - out_power_d)) /
                                            (static_cast<double>(weight_offset) + in_power_d)));
    if (std::fabs(g) <= collapse_at_most) {
        g = 1.0f;
    }
    if (g > gain_max) {
        g = gain_max;
    } else if (g < gain_min) {
        g = gain_min;
    }

    float y = g > loud_above || g < -loud_above
                  ? to_single(static_cast<double>(g) * (x_d * loud_x_scale))
                  : g * (out_scale * static_cast<float>(sample));
    if (level_window_low < in_power_d && in_power_d < level_window_high) {
        y = to_single(y * ((level_pivot - in_power_d) * level_slope + level_base));
    }

    // The output power follows the unclipped value, so a clipped burst pulls the gain down fast.
    const double y_d = y;
    const double weighted_term = y_d * (y_d * weighted_power_scale);
    const float out_power = to_single(out_power_d - (weight * out_power_d - weighted_term));

    m.gain = g;
    m.in_power = in_power;
    m.out_power = out_power;

    // Truncates toward zero.
    return static_cast<int32_t>(std::min(std::max(y_d, out_min), out_max));
}

}  // namespace agc_detail

// Levels a block ahead of its turn, one sample a step, into a block of its own, so that the
// steps can go into other per-sample loops: this stage's work is one long serial chain (each
// gain waits on the previous sample's output power, through a division), and the processor
// overlaps it with the independent work of the loop it shares. The samples are levelled in
// their order from the state the run started from, so the result is apply_agc_block's, bit for
// bit, whoever takes the steps and when.
class agc_run_ahead {
public:
    static constexpr int block_max = 160;

    // Where the run stands. A loop takes its steps on a copy of its own (the compiler keeps the
    // moving state in registers, off memory and out of the chain) and hands it back.
    struct cursor {
        agc_detail::moving state;
        const int16_t* input;
        int16_t* out;
        int next;
        int end;

        // Levels the next sample, if any is left.
        void step() {
            if (next < end) {
                out[next] = static_cast<int16_t>(agc_detail::level(state, input[next]));
                ++next;
            }
        }
    };

    // Starts from start on a copy of count (at most block_max) samples of block.
    agc_run_ahead(const agc_state& start, const int16_t* block, int count)
        : start_{start.gain, start.in_power, start.out_power},
          at_{start_, input_, out_, 0, count},
          input_{},
          out_{} {
        std::memcpy(input_, block, static_cast<size_t>(count) * sizeof(int16_t));
    }
    agc_run_ahead(const agc_run_ahead&) = delete;
    agc_run_ahead& operator=(const agc_run_ahead&) = delete;

    cursor take() const { return at_; }
    void put_back(const cursor& at) { at_ = at; }

    // Levels what is left, then the block in place, and leaves the state after it in state.
    // When state no longer holds what the run started from (a reset came in between) or the
    // block no longer holds what was copied, the steps count for nothing: the block is levelled
    // as it is now from state as it is now, as apply_agc_block levels it.
    void finish(agc_state& state, int16_t* block);

private:
    agc_detail::moving start_;
    cursor at_;
    int16_t input_[block_max];
    int16_t out_[block_max];
};

}  // namespace vornak

#endif
