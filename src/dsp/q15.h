// Q15 fixed-point helpers shared by the FSK demodulator and the DTMF detector.
// A Q15 value is an int16_t v read as v / 32768; 32767 stands in for 1.0 where a result
// saturates. These are the only places where a product is shifted. Widths, truncation and the
// 16-bit remainder of the divisions are part of the decoders' bit-exact behaviour.
// Pure functions: callable from any thread.
#ifndef VORNAK_DSP_Q15_H
#define VORNAK_DSP_Q15_H

#include <cstdint>

namespace vornak {

inline constexpr int32_t q15_scale = 32768;  // 1.0
inline constexpr int16_t q15_one = 32767;    // 0.99997, the saturated 1.0

// The Q15 value of a real constant, truncated toward zero (0.1 gives 3276, not the nearer
// 3277), for constants written with their real value. Compile time only; a value outside
// [-1, 1) does not compile.
consteval int16_t q15_from(double v) {
    if (!(v >= -1.0 && v < 1.0)) {
        throw "outside the Q15 range";
    }
    return static_cast<int16_t>(v * q15_scale);
}

// (a * b) >> 15 in 32 bits: floors, never rounds or saturates. The result lies in
// -32767..32768; callers keep its low 16 bits (q15_mul_16), so -1.0 * -1.0 becomes -32768.
constexpr int32_t q15_mul(int16_t a, int16_t b) {
    return (static_cast<int32_t>(a) * static_cast<int32_t>(b)) >> 15;
}

// The low 16 bits of q15_mul, as every user of the product keeps them.
constexpr int16_t q15_mul_16(int16_t a, int16_t b) {
    return static_cast<int16_t>(q15_mul(a, b));
}

// a + b and a - b kept to their low 16 bits: they wrap around (32767 + 1 gives -32768) and never
// saturate. Where the decoders mean a 16-bit wrap, they say it with these.
constexpr int16_t q15_add_wrap(int16_t a, int16_t b) {
    return static_cast<int16_t>(int32_t{a} + int32_t{b});
}
constexpr int16_t q15_sub_wrap(int16_t a, int16_t b) {
    return static_cast<int16_t>(int32_t{a} - int32_t{b});
}

namespace detail {
// Restoring division on a 16-bit remainder, 15 quotient bits. The remainder is doubled in
// 16 bits on purpose: above a divisor of 16384 it can wrap negative and fail the comparison,
// so the quotient falls short of the true one (20 / 17247 gives 36, not 37).
constexpr int16_t q15_div_steps(int16_t dividend, int16_t divisor) {
    int16_t quotient = 0;
    int16_t remainder = dividend;
    for (int bit = 0; bit < 15; ++bit) {
        quotient = static_cast<int16_t>(quotient * 2);
        remainder = q15_add_wrap(remainder, remainder);
        if (remainder >= divisor) {
            remainder = static_cast<int16_t>(remainder - divisor);
            quotient = static_cast<int16_t>(quotient + 1);
        }
    }
    return quotient;
}
}  // namespace detail

// dividend / divisor in Q15, 0..32767, saturating as soon as dividend >= divisor.
// Defined for non-negative operands; 0 when either is 0.
constexpr int16_t q15_div_sat(int16_t dividend, int16_t divisor) {
    if (divisor == 0 || dividend == 0) {
        return 0;
    }
    if (dividend >= divisor) {
        return q15_one;
    }
    return detail::q15_div_steps(dividend, divisor);
}

// dividend / divisor in Q15, 0..32767, for 0 <= dividend <= divisor; 32767 when they are equal.
// A dividend above the divisor is outside its use and yields an unspecified value.
constexpr int16_t q15_div(int16_t dividend, int16_t divisor) {
    if (divisor == 0 || dividend == 0) {
        return 0;
    }
    if (dividend == divisor) {
        return q15_one;
    }
    return detail::q15_div_steps(dividend, divisor);
}

// Limits v to -32768..32767.
constexpr int32_t sat16(int32_t v) {
    if (v > 32767) {
        return 32767;
    }
    if (v < -32767) {
        return -32768;
    }
    return v;
}

// |v| for the sign-extended 16-bit values the decoders pass (0..32768).
constexpr int32_t abs32(int32_t v) {
    return v < 0 ? -v : v;
}

}  // namespace vornak

#endif
