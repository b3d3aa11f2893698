/*
 * Holds the block kernels to bit-exact agreement with plain scalar arithmetic. The normaliser's
 * quotient is compared with q15_div_sat; the FIR, product and Goertzel kernels are compared with
 * loops built on product_as_defined, whose sums wrap in the FIR and saturate in the Goertzel
 * recurrence. test_lines feeds those three the same kind of extreme and random inputs, from a
 * generator with a fixed seed, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/fsk_front_end.h"
#include "dsp/goertzel_lanes.h"
#include "dsp/q15.h"
#include "testkit/cid_probe.h"

namespace test {
namespace {

using namespace vornak;

// Every operand pair the normaliser can pass: dividends 0-2047, divisors 1-2047.
TEST(BlockKernels, NormaliserQuotientIsTheRestoringDivisionOnItsWholeDomain) {
    // The divisor starts at 1 because 0 has no quotient. Both operands stay below 32768, so the
    // int16_t casts lose nothing.
    for (int32_t d = 1; d <= 2047; ++d) {
        for (int32_t a = 0; a <= 2047; ++a) {
            ASSERT_EQ(fsk_detail::normaliser_quotient(a, d),
                      q15_div_sat(static_cast<int16_t>(a), static_cast<int16_t>(d)))
                << a << " / " << d;
        }
    }
}

// Inputs that drive every product and sum to its limits, then random ones.
std::vector<std::vector<int16_t>> test_lines(size_t size) {
    std::vector<std::vector<int16_t>> lines;
    for (int16_t v : {int16_t{-32768}, int16_t{32767}, int16_t{-1}, int16_t{1}}) {
        lines.emplace_back(size, v);
    }
    std::vector<int16_t> alternating(size);
    for (size_t i = 0; i < size; ++i) {
        alternating[i] = (i % 2) == 0 ? int16_t{32767} : int16_t{-32768};
    }
    lines.push_back(alternating);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> any(-32768, 32767);
    for (int k = 0; k < 40; ++k) {
        std::vector<int16_t> r(size);
        for (int16_t& v : r) {
            v = static_cast<int16_t>(any(rng));
        }
        lines.push_back(r);
    }
    return lines;
}

// Coefficients at and around the points where the lane products change form.
constexpr std::array<int16_t, 15> edge_coef = {
    -32768, -16385, -16384, -16383, -1, 0, 1, 16383, 16384, 16385, 32767, -32767, 24966, -9000, 2};

// The narrowed Q15 product and the 16-bit sums, written out from their definitions.
int16_t product_as_defined(int16_t c, int16_t x) {
    // The 32-bit product cannot overflow, as its largest value is 2^30. The shift rounds down, so
    // 1 * -1 gives -1 and not 0. The cast wraps the one result that does not fit: -32768 * -32768
    // gives 32768, which becomes -32768.
    return static_cast<int16_t>((int32_t{c} * x) >> 15);
}
int16_t saturated(int32_t v) {
    return static_cast<int16_t>(std::clamp(v, int32_t{-32768}, int32_t{32767}));
}

template <const auto& Coef>
void expect_fir_as_defined() {
    constexpr size_t taps = Coef.size();
    // Each line opens with taps - 1 older samples, so output n has its newest input at line[taps -
    // 1 + n]. With 15 taps, output 0 reads line[14] back to line[0].
    for (const std::vector<int16_t>& line :
         test_lines(taps - 1 + fsk_detail::block_max + fsk_detail::block_pad)) {
        // Lengths just below, at and just above a multiple of 8 exercise a partly filled last
        // group; only the first count outputs are compared.
        for (int count : {1, 7, 8, 9, 159, 160}) {
            std::vector<int16_t> out(168);
            fsk_detail::fir_block<Coef>(line.data(), count, out.data());
            for (int n = 0; n < count; ++n) {
                int16_t sum = 0;
                for (size_t i = 0; i < taps; ++i) {
                    // Narrowing after each addition keeps the sum modulo 65536: 30000 + 10000
                    // becomes -25536. The order of the taps therefore does not affect the result.
                    sum = static_cast<int16_t>(
                        sum +
                        product_as_defined(Coef[i], line[taps - 1 + static_cast<size_t>(n) - i]));
                }
                ASSERT_EQ(out[static_cast<size_t>(n)], sum)
                    << taps << " taps, " << count << " samples, output " << n;
            }
        }
    }
}

TEST(BlockKernels, FiltersAreTheWrappingSumsOfNarrowedProducts) {
    expect_fir_as_defined<cid_probe::bp_coef>();
    expect_fir_as_defined<cid_probe::lp_coef>();
    expect_fir_as_defined<edge_coef>();
}

TEST(BlockKernels, ProductsAreTheNarrowedQ15Products) {
    const auto lines = test_lines(168);
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
        std::vector<int16_t> out(168);
        fsk_detail::product_block(lines[k].data(), lines[k + 1].data(), 160, out.data());
        for (size_t n = 0; n < 160; ++n) {
            ASSERT_EQ(out[n], product_as_defined(lines[k][n], lines[k + 1][n]))
                << "line " << k << ", sample " << n;
        }
    }
}

// Coefficients over the lanes' range, the detector's among them, against the recurrence written
// out tone by tone.
TEST(BlockKernels, GoertzelLanesAreTheSaturatingRecurrence) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> any(q15_lanes::lane_factor_min, 32767);
    std::vector<std::array<int16_t, 8>> coef_sets = {
        {27980, 26956, 25701, 24219, 19073, 16325, 13085, 9315},
        {-16384, -1, 0, 1, 16383, 16384, 32767, -16383}};
    for (int k = 0; k < 10; ++k) {
        std::array<int16_t, 8> c{};
        for (int16_t& v : c) {
            v = static_cast<int16_t>(any(rng));
        }
        coef_sets.push_back(c);
    }
    for (const auto& coef : coef_sets) {
        for (const std::vector<int16_t>& x : test_lines(160)) {
            goertzel::lane_state lanes{};
            goertzel::run(coef.data(), x.data(), 160, lanes);
            for (int k = 0; k < goertzel::lanes; ++k) {
                int16_t s1 = 0;
                int16_t s2 = 0;
                for (int16_t xn : x) {
                    const int16_t t = product_as_defined(coef[static_cast<size_t>(k)], s1);
                    // Adding t twice applies twice the coefficient, which need not fit in Q15
                    // itself. Each step clamps before the next: with xn 32767, s2 -1 and t -10 the
                    // result is 32747, where a single clamp at the end would give 32748.
                    const int16_t v = saturated(saturated(saturated(int32_t{xn} - s2) + t) + t);
                    s2 = s1;
                    s1 = v;
                }
                ASSERT_EQ(lanes.s_prev1[k], s1) << "lane " << k;
                ASSERT_EQ(lanes.s_prev2[k], s2) << "lane " << k;
            }
        }
    }
}

}  // namespace
}  // namespace test
