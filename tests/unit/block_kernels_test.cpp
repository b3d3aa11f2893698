#include <gtest/gtest.h>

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

// Coefficients at and around the points where the vector products change form.
constexpr std::array<int16_t, 15> edge_coef = {
    -32768, -16385, -16384, -16383, -1, 0, 1, 16383, 16384, 16385, 32767, -32767, 24966, -9000, 2};

template <const auto& Coef>
void expect_fir_kernels_agree() {
    constexpr size_t taps = Coef.size();
    for (const std::vector<int16_t>& line :
         test_lines(taps - 1 + fsk_detail::block_max + fsk_detail::block_pad)) {
        for (int count : {1, 7, 8, 9, 159, 160}) {
            std::vector<int16_t> scalar(168), vector(168);
            fsk_detail::fir_block_scalar<Coef>(line.data(), count, scalar.data());
            fsk_detail::fir_block_vector<Coef>(line.data(), count, vector.data());
            ASSERT_EQ(scalar, vector) << taps << " taps, " << count << " samples";
            // The scalar loop is the sum of narrowed products as defined.
            for (int n = 0; n < count; ++n) {
                int16_t sum = 0;
                for (size_t i = 0; i < taps; ++i) {
                    sum = static_cast<int16_t>(
                        sum + static_cast<int16_t>((int32_t{Coef[i]} *
                                                    line[taps - 1 + static_cast<size_t>(n) - i]) >>
                                                   15));
                }
                ASSERT_EQ(scalar[static_cast<size_t>(n)], sum);
            }
        }
    }
}

TEST(BlockKernels, VectorFiltersGiveTheScalarBits) {
    expect_fir_kernels_agree<cid_probe::bp_coef>();
    expect_fir_kernels_agree<cid_probe::lp_coef>();
    expect_fir_kernels_agree<edge_coef>();
}

TEST(BlockKernels, VectorProductsGiveTheScalarBits) {
    const auto lines = test_lines(168);
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
        std::vector<int16_t> scalar(168), vector(168);
        fsk_detail::product_block_scalar(lines[k].data(), lines[k + 1].data(), 160, scalar.data());
        fsk_detail::product_block(lines[k].data(), lines[k + 1].data(), 160, vector.data());
        ASSERT_EQ(scalar, vector) << k;
    }
}

TEST(BlockKernels, GoertzelLanesGiveTheScalarBits) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> coef_range(-16384, 32767);
    std::vector<std::array<int16_t, 8>> coef_sets = {
        {27980, 26956, 25701, 24219, 19073, 16325, 13085, 9315},
        {-16384, -1, 0, 1, 16383, 16384, 32767, -16383}};
    for (int k = 0; k < 10; ++k) {
        std::array<int16_t, 8> c{};
        for (int16_t& v : c) {
            v = static_cast<int16_t>(coef_range(rng));
        }
        coef_sets.push_back(c);
    }
    for (const auto& coef : coef_sets) {
        for (const std::vector<int16_t>& x : test_lines(160)) {
            goertzel::lane_state scalar{};
            goertzel::lane_state vector{};
            goertzel::run_scalar(coef.data(), x.data(), 160, scalar);
            goertzel::run_vector(coef.data(), x.data(), 160, vector);
            for (int k = 0; k < goertzel::lanes; ++k) {
                ASSERT_EQ(scalar.s_prev1[k], vector.s_prev1[k]) << "lane " << k;
                ASSERT_EQ(scalar.s_prev2[k], vector.s_prev2[k]) << "lane " << k;
            }
        }
    }
}

}  // namespace
}  // namespace test
