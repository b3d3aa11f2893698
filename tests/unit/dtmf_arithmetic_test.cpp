// The detector's front end to the bit: frame scaling, the saturating resonators, the wrapping
// energies and the peak search. Expected values are worked by hand from the definitions or come
// from the reference model devtools/dtmf-reference/energies.py.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/goertzel_lanes.h"
#include "testkit/dtmf_probe.h"

namespace {

using test::dtmf_probe;
using frame = std::array<int16_t, 160>;

class DtmfArithmetic : public ::testing::Test {
protected:
    void SetUp() override { d.init(); }
    dtmf_probe d;
};

TEST_F(DtmfArithmetic, CoefficientsAreCosinesOfTheKeyFrequencies) {
    const double hz[] = {697, 770, 852, 941, 1209, 1336, 1477, 1633};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(d.coef[k], std::lround(32768 * std::cos(2 * std::numbers::pi * hz[k] / 8000)))
            << hz[k];
    }
}

TEST_F(DtmfArithmetic, ScalingStartsAbove5120) {
    frame f;
    f.fill(32);  // sum 5120: left alone
    d.samples[0] = 0;
    d.detect_frame(f.data(), nullptr, 0);
    EXPECT_EQ(std::vector<int16_t>(d.samples, d.samples + 160), std::vector<int16_t>(160, 32));

    // 5121: level 20, gain 32767, so each positive sample loses 1 (the product floors) and a
    // negative one keeps its value.
    f[0] = 33;
    f[1] = -32;
    d.detect_frame(f.data(), nullptr, 0);
    EXPECT_EQ(d.samples[0], 32);
    EXPECT_EQ(d.samples[1], -32);
    EXPECT_EQ(d.samples[2], 31);
    EXPECT_EQ(d.samples[159], 31);
}

TEST_F(DtmfArithmetic, LoudestFrameIsScaledThroughTheShortDivision) {
    // Sum 5242880, level 20480: 20 / 20480 in Q15 is 32, the division's 16-bit remainder
    // notwithstanding, and -32768 becomes -32.
    frame f;
    f.fill(-32768);
    d.detect_frame(f.data(), nullptr, 0);
    EXPECT_EQ(d.samples[0], -32);
    EXPECT_EQ(d.samples[159], -32);
    // A mid-level frame: sum 64000, level 250, gain 2621; 400 -> 31, -400 -> -32.
    for (size_t n = 0; n < f.size(); ++n) {
        f[n] = n % 2 == 0 ? 400 : -400;
    }
    d.detect_frame(f.data(), nullptr, 0);
    EXPECT_EQ(d.samples[0], 31);
    EXPECT_EQ(d.samples[1], -32);
}

TEST_F(DtmfArithmetic, ResonatorSaturatesAfterEachAddition) {
    struct Case {
        int16_t s_prev2, s_prev1, x;
        int16_t expected;
    };
    // Row 0 (coef 27980). s_prev1 = +-23423 gives t = 20000 or -20001.
    const Case cases[] = {
        {32767, 23423, -32768, 7232},    // -65535 -> -32768, + 20000, + 20000
        {-32768, -23423, 32767, -7235},  // 65535 -> 32767, - 20001, - 20001
        {-32768, 23423, 0, 32767},       // saturates at every step
        {100, 1000, 50, 1656},           // t = 853: 50 - 100 + 853 + 853
    };
    for (const Case& c : cases) {
        vornak::goertzel::lane_state s{};
        s.s_prev2[0] = c.s_prev2;
        s.s_prev1[0] = c.s_prev1;
        vornak::goertzel::run(d.coef, &c.x, 1, s);
        EXPECT_EQ(s.s_prev2[0], c.s_prev1);
        EXPECT_EQ(s.s_prev1[0], c.expected) << c.s_prev2 << " " << c.s_prev1;
    }
}

TEST_F(DtmfArithmetic, EnergiesWrapIn16Bits) {
    struct Case {
        int k;
        int16_t a, b;  // s_prev2, s_prev1 after the last sample
        int16_t expected;
    };
    const Case cases[] = {
        // 32766 + 32766 wraps to -4, halved -2, minus 27978 is -27980, doubled wraps to 9576.
        {0, 32767, 32767, 9576},
        // -1.0 squared is -32768 in 16 bits: 0 after the sum, 27980 after the cross term.
        {0, -32768, -32768, -9576},
        // -32768 + 1 = -32767, halved toward minus infinity to -16384; minus -156.
        {0, -32768, 182, -32456},
        {4, 1000, 2000, 82},    // 30 + 122 = 152, 76, minus 35, doubled
        {4, -1000, 2000, 226},  // the cross products floor: -62, then -37
        {7, 0, 0, 0},
    };
    for (const Case& c : cases) {
        for (auto& s : d.goertzel_state) {
            s = {0, 0};
        }
        d.goertzel_state[c.k] = {c.a, c.b};
        d.compute_energies();
        EXPECT_EQ(d.energy[c.k], c.expected) << c.a << " " << c.b;
        for (const auto& s : d.goertzel_state) {
            EXPECT_EQ(s.s_prev1, 0);
            EXPECT_EQ(s.s_prev2, 0);
        }
    }
}

// The frames of the reference model, built from the same integer formulas.
int square(int n, int hz) {
    return (2 * n * hz / 8000) % 2 == 0 ? 1 : -1;
}

frame make_frame(const std::string& name) {
    frame f{};
    uint32_t state = 12345;
    for (int n = 0; n < 160; ++n) {
        int v = 0;
        if (name == "impulse") {
            v = n == 0 ? 10000 : 0;
        } else if (name == "quiet_square_pair") {
            v = 12 * square(n, 770) + 10 * square(n, 1336);
        } else if (name == "loud_square_pair") {
            v = 9000 * square(n, 941) + 7000 * square(n, 1477);
        } else if (name == "full_scale_negative") {
            v = -32768;
        } else if (name == "noise") {
            state = state * 1103515245u + 12345u;
            v = static_cast<int>(state >> 16) - 32768;
        } else if (name == "sawtooth") {
            v = (n * 1237) % 4001 - 2000;
        } else if (name == "just_scaled") {
            v = n == 0 ? 33 : 32;
        }
        f[static_cast<size_t>(n)] = static_cast<int16_t>(v);
    }
    return f;
}

TEST_F(DtmfArithmetic, FrameEnergiesMatchTheReferenceModel) {
    struct Case {
        std::string name;
        std::array<int16_t, 8> energy;
    };
    // Printed by devtools/dtmf-reference/energies.py.
    const Case cases[] = {
        {"impulse", {800, 800, 806, 804, 802, 804, 804, 802}},
        {"quiet_square_pair", {4, 46, 2, 0, 0, 32, 0, 2}},
        {"loud_square_pair", {2, 4, 10, 326, 0, 0, 172, 0}},
        {"full_scale_negative", {2, 0, 2, 0, 0, 0, 0, 0}},
        {"noise", {0, 8, 10, 2, 2, 4, 6, 14}},
        {"sawtooth", {2, 0, 2, 0, 2, 0, 0, 0}},
        {"just_scaled", {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const frame f = make_frame(c.name);
        d.detect_frame(f.data(), nullptr, 0);
        EXPECT_EQ(std::vector<int16_t>(d.energy, d.energy + 8),
                  std::vector<int16_t>(c.energy.begin(), c.energy.end()))
            << c.name;
    }
}

TEST_F(DtmfArithmetic, PeakSearchKeepsTheLowestIndexOnATie) {
    struct Case {
        std::array<int16_t, 4> e;
        int16_t max, second;
        int idx;
    };
    const Case cases[] = {
        {{5, 5, 1, 0}, 5, 5, 0},         {{1, 7, 7, 3}, 7, 7, 1}, {{0, 0, 0, 0}, 0, 0, 0},
        {{3, 9, 2, 8}, 9, 8, 1},         {{9, 1, 2, 3}, 9, 3, 0}, {{1, 2, 3, 40}, 40, 3, 3},
        {{-5, -3, -10, -20}, -3, -5, 1},
    };
    for (const Case& c : cases) {
        for (int group = 0; group < 2; ++group) {
            for (int i = 0; i < 8; ++i) {
                d.energy[i] = (i / 4 == group) ? c.e[static_cast<size_t>(i % 4)] : int16_t{-1};
            }
            const dtmf_probe::peaks p = d.find_peaks();
            EXPECT_EQ(group == 0 ? p.row_max : p.col_max, c.max);
            EXPECT_EQ(group == 0 ? p.row_2nd : p.col_2nd, c.second);
            EXPECT_EQ(group == 0 ? p.row_idx : p.col_idx, c.idx);
        }
    }
}

}  // namespace
