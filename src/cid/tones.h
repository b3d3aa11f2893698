// Tones at 8000 Hz in integers: oscillator and Goertzel coefficients in Q14, worked out at compile
// time by series that use nothing but IEEE additions and multiplications, so that every compiler
// and processor builds the same tables; and the project's level scale, where a sine of 0 dBm0
// has its peak 3.14 dB below 16-bit full scale. Header only; no state.
#ifndef VORNAK_CID_TONES_H
#define VORNAK_CID_TONES_H

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vornak_cid::detail {

inline constexpr int32_t rate_hz = 8000;
inline constexpr int32_t q14_one = 1 << 14;

// cos(2 pi k / n) by its Taylor series after reducing the angle to [-pi/4, pi/4]: exact to the
// last bit that a Q14 table can hold.
constexpr double cos_turns(int64_t k, int64_t n) {
    constexpr double pi = 3.141592653589793;
    // Octant of k/n and the residue within it, in whole-number arithmetic.
    const int64_t eighths = ((k % n) + n) % n * 8;
    const int64_t nearest = (eighths + n / 2) / n;  // nearest multiple of pi/4, 0 to 8
    const double residue =
        2.0 * pi * static_cast<double>(eighths - nearest * n) / (8.0 * static_cast<double>(n));
    const int64_t octant = nearest % 8;
    const double x2 = residue * residue;
    double c = 1.0;
    double s = 1.0;
    double term_c = 1.0;
    double term_s = 1.0;
    for (int i = 1; i < 12; ++i) {
        term_c *= -x2 / static_cast<double>((2 * i - 1) * (2 * i));
        term_s *= -x2 / static_cast<double>((2 * i) * (2 * i + 1));
        c += term_c;
        s += term_s;
    }
    s *= residue;
    constexpr double half_root2 = 0.7071067811865476;
    switch (octant) {
        case 0:
            return c;
        case 1:
            return half_root2 * (c - s);
        case 2:
            return -s;
        case 3:
            return -half_root2 * (c + s);
        case 4:
            return -c;
        case 5:
            return -half_root2 * (c - s);
        case 6:
            return s;
        default:
            return half_root2 * (c + s);
    }
}

// Nearest integer, halves away from zero (std::lround is not constexpr).
constexpr int32_t round_to_int(double v) {
    const auto whole = static_cast<int32_t>(v);  // towards zero
    const double rest = v - whole;
    return rest >= 0.5 ? whole + 1 : (rest <= -0.5 ? whole - 1 : whole);
}

// 2 cos(2 pi f / 8000) in Q14, the Goertzel filter's one coefficient; f in tenths of a hertz.
constexpr int32_t goertzel_coefficient_q14(int32_t tenths_hz) {
    return round_to_int(2.0 * q14_one * cos_turns(tenths_hz, int64_t{10} * rate_hz));
}

// One period of e^(-j 2 pi f n / 8000) in Q14, for a tone of period samples holding cycles
// whole cycles (f = 8000 cycles / period).
struct phasor_q14 {
    int16_t re;
    int16_t im;
};
template <size_t period>
constexpr std::array<phasor_q14, period> oscillator_q14(int64_t cycles) {
    std::array<phasor_q14, period> out{};
    const auto n = static_cast<int64_t>(period);
    for (int64_t i = 0; i < n; ++i) {
        const int64_t k = cycles * i;
        out[static_cast<size_t>(i)] = {
            static_cast<int16_t>(round_to_int(q14_one * cos_turns(k, n))),
            // -sin(x) = cos(x + pi/2)
            static_cast<int16_t>(round_to_int(q14_one * cos_turns(4 * k + n, 4 * n)))};
    }
    return out;
}

// e^x by its series on x / 2^16, squared back 16 times: plain IEEE arithmetic again, for
// thresholds given in decibels.
constexpr double exp_series(double x) {
    double r = x / 65536.0;
    double sum = 1.0;
    double term = 1.0;
    for (int i = 1; i < 10; ++i) {
        term *= r / i;
        sum += term;
    }
    for (int i = 0; i < 16; ++i) {
        sum *= sum;
    }
    return sum;
}

// 10^(db / 10), a power ratio.
constexpr double power_ratio(double db) {
    constexpr double ln10_over_10 = 0.23025850929940458;
    return exp_series(db * ln10_over_10);
}

// The project's level scale: the peak of a 0 dBm0 sine, 32767 * 10^(-3.14 / 20).
inline constexpr double zero_dbm0_peak = 22826.36;

// |X|^2 that a sine at dbm0 leaves in a Goertzel filter over n samples (|X| = n A / 2 for a
// sine of peak A), for thresholds.
constexpr int64_t goertzel_power_at(double dbm0, int32_t n) {
    const double half = zero_dbm0_peak * static_cast<double>(n) / 2.0;
    return static_cast<int64_t>(half * half * power_ratio(dbm0));
}

// The sum of squares that a sine at dbm0 leaves over n samples (n A^2 / 2).
constexpr int64_t energy_at(double dbm0, int32_t n) {
    return static_cast<int64_t>(zero_dbm0_peak * zero_dbm0_peak / 2.0 * static_cast<double>(n) *
                                power_ratio(dbm0));
}

// The level of a sine from its mean power (the mean of x^2). Only for reports.
inline double mean_power_dbm0(double mean_square) {
    const double peak = std::sqrt(2.0 * mean_square);
    return peak > 0 ? 20.0 * std::log10(peak / zero_dbm0_peak) : -200.0;
}

}  // namespace vornak_cid::detail

#endif
