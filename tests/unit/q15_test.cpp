#include <gtest/gtest.h>

#include <cstdint>

#include "dsp/q15.h"

namespace vornak {
namespace {

enum class op { mul, mul_16, add_wrap, sub_wrap, div_sat, div, sat };

struct q15_case {
    op fn;
    int32_t a;
    int32_t b;  // unused by sat16
    int32_t expected;
    const char* why;
};

int32_t apply(const q15_case& c) {
    const auto a = static_cast<int16_t>(c.a);
    const auto b = static_cast<int16_t>(c.b);
    switch (c.fn) {
        case op::mul:
            return q15_mul(a, b);
        case op::mul_16:
            return q15_mul_16(a, b);
        case op::add_wrap:
            return q15_add_wrap(a, b);
        case op::sub_wrap:
            return q15_sub_wrap(a, b);
        case op::div_sat:
            return q15_div_sat(a, b);
        case op::div:
            return q15_div(a, b);
        case op::sat:
            return sat16(c.a);
    }
    return 0;
}

// Expected values worked out from the definitions by hand.
constexpr q15_case q15_cases[] = {
    {op::mul, 16384, 16384, 8192, "0.5 * 0.5"},
    {op::mul, 2048, 1000, 62, "1/16 of 1000 is 62.5, floored"},
    {op::mul, 2048, -1000, -63, "1/16 of -1000 is -62.5, floored toward minus infinity"},
    {op::mul, 2048, 15, 0, ""},
    {op::mul, 2048, -15, -1, ""},
    {op::mul, 1, 1, 0, "1/32768 floors to 0"},
    {op::mul, -1, 1, -1, "-1/32768 floors to -1"},
    {op::mul, 1, -1, -1, "in either order"},
    {op::mul, -32768, -32768, 32768, "the one product that does not fit 16 bits"},
    {op::mul_16, -32768, -32768, -32768, "narrowed by its user, it wraps"},
    {op::mul, -32768, 32767, -32767, ""},
    {op::mul, 32767, 32767, 32766, ""},
    {op::add_wrap, 32767, 1, -32768, "wraps, never saturates"},
    {op::add_wrap, -32768, -1, 32767, ""},
    {op::add_wrap, 32767, 32767, -2, ""},
    {op::add_wrap, -20000, 15000, -5000, "inside the range, the plain sum"},
    {op::sub_wrap, -32768, 1, 32767, ""},
    {op::sub_wrap, 0, -32768, -32768, "0 - (-1.0) wraps back to -1.0"},
    {op::sub_wrap, 30000, -10000, -25536, ""},
    {op::div_sat, 0, 0, 0, "divisor 0 comes first"},
    {op::div_sat, 5, 0, 0, ""},
    {op::div_sat, -5, 0, 0, ""},
    {op::div_sat, 0, 7, 0, "dividend 0"},
    {op::div_sat, 7, 7, 32767, "equal operands saturate"},
    {op::div_sat, 5, 3, 32767, "a dividend above the divisor saturates"},
    {op::div_sat, 1, 2, 16384, ""},
    {op::div_sat, 1, 2047, 16, ""},
    {op::div_sat, 2046, 2047, 32751, ""},
    {op::div_sat, 20, 17247, 36, "16-bit remainder wraps above a divisor of 16384"},
    {op::div, 0, 0, 0, "divisor 0 comes first"},
    {op::div, 20, 0, 0, ""},
    {op::div, 0, 20480, 0, "dividend 0"},
    {op::div, 20, 20, 32767, "equal operands saturate"},
    {op::div, 20, 17247, 36, "the true quotient is 37.99; the doubled remainder wraps"},
    {op::div, 20, 16384, 40, ""},
    {op::div, 20, 20480, 32, ""},
    {op::div, 1, 2, 16384, ""},
    {op::sat, 40000, 0, 32767, ""},
    {op::sat, -40000, 0, -32768, ""},
    {op::sat, -32768, 0, -32768, ""},
    {op::sat, -32767, 0, -32767, ""},
    {op::sat, 32767, 0, 32767, ""},
    {op::sat, 32768, 0, 32767, ""},
};

TEST(Q15, DefinitionExamples) {
    for (const q15_case& c : q15_cases) {
        EXPECT_EQ(apply(c), c.expected)
            << "op " << static_cast<int>(c.fn) << " (" << c.a << ", " << c.b << ") " << c.why;
    }
}

TEST(Q15, AbsoluteValueOfSignExtendedSamples) {
    EXPECT_EQ(abs32(-32768), 32768);
    EXPECT_EQ(abs32(32767), 32767);
    EXPECT_EQ(abs32(-1), 1);
    EXPECT_EQ(abs32(0), 0);
}

// Constants written with their real values come out truncated toward zero, as hand-made ones
// did: v * 32768 with its fraction dropped, on both sides of 0.
TEST(Q15, ConstantsFromRealValuesTruncateTowardZero) {
    static_assert(q15_from(0.5) == 16384);
    static_assert(q15_from(-1.0) == -32768);
    static_assert(q15_from(0.1) == 3276);    // 3276.8
    static_assert(q15_from(-0.1) == -3276);  // -3276.8
    static_assert(q15_from(0.99999) == 32767);
    static_assert(q15_from(1.0 / 32768) == 1);
    SUCCEED();
}

// The demodulator divides a scaled magnitude of 0..2047 by a window mean of 1..2047; every one
// of those quotients must be the exact floor(dividend * 32768 / divisor), or 32767 from the
// point where the dividend reaches the divisor.
TEST(Q15, SaturatingDivisionIsExactOverTheNormalisersRange) {
    for (int32_t divisor = 1; divisor <= 2047; ++divisor) {
        for (int32_t dividend = 0; dividend <= 2047; ++dividend) {
            const int32_t expected = dividend >= divisor ? 32767 : (dividend * 32768) / divisor;
            ASSERT_EQ(q15_div_sat(static_cast<int16_t>(dividend), static_cast<int16_t>(divisor)),
                      dividend == 0 ? 0 : expected)
                << dividend << " / " << divisor;
        }
    }
}

// Within 0 < dividend < divisor <= 16384 the 16-bit remainder never wraps, so both divisions
// give the true floor; the DTMF detector's dividend of 20 is checked over its whole range here.
TEST(Q15, DivisionsAreExactUpTo16384AndFallShortAbove) {
    for (int32_t divisor = 21; divisor <= 16384; ++divisor) {
        ASSERT_EQ(q15_div(20, static_cast<int16_t>(divisor)), (20 * 32768) / divisor) << divisor;
    }
    int short_quotients = 0;
    for (int32_t divisor = 16385; divisor <= 20480; ++divisor) {
        const int16_t q = q15_div(20, static_cast<int16_t>(divisor));
        ASSERT_LE(q, (20 * 32768) / divisor) << divisor;
        short_quotients += q < (20 * 32768) / divisor ? 1 : 0;
    }
    EXPECT_GT(short_quotients, 0);
}

TEST(Q15, ProductOf2048IsASixteenthRoundedDown) {
    for (int32_t x = -32768; x <= 32767; ++x) {
        const int32_t floor_div = x >= 0 ? x / 16 : -((-x + 15) / 16);
        ASSERT_EQ(q15_mul(2048, static_cast<int16_t>(x)), floor_div) << x;
        ASSERT_EQ(q15_mul(static_cast<int16_t>(x), 2048), floor_div) << x;
    }
}

}  // namespace
}  // namespace vornak
