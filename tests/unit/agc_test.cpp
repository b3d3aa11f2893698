#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "dsp/agc.h"

namespace vornak {
namespace {

agc_state initial_state() {
    agc_state s{};
    s.agc_reset();
    return s;
}

agc_state state_with(float gain, float in_power, float out_power) {
    agc_state s = initial_state();
    s.gain = gain;
    s.in_power = in_power;
    s.out_power = out_power;
    return s;
}

bool same_bits(const agc_state& a, const agc_state& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The figures were worked from the definition of each step; the decimal states below name the
// single-precision values they round to.
struct Case {
    const char* what;
    agc_state before;
    int16_t input;
    int32_t output;
    float gain, in_power, out_power;
};

TEST(Agc, WorkedFigures) {
    const float just_below_collapse = 0.0001f;  // the float nearest 0.0001 lies below it
    ASSERT_LT(static_cast<double>(just_below_collapse), 0.0001);
    const Case cases[] = {
        {"half scale", initial_state(), 16384, 9958, 1.0057164f, 0.0078125f, 0.0086591523f},
        {"negative half scale truncates toward zero", initial_state(), -16384, -9958, 1.0057164f,
         0.0078125f, 0.0086591523f},
        {"full scale", initial_state(), 32767, 18415, 1.0080818f, 0.031248093f, 0.029609563f},
        {"negative full scale", initial_state(), -32768, -18415, 1.0080819f, 0.03125f, 0.02961097f},
        {"level factor applies", initial_state(), 1000, 619, 1.0000542f, 2.910383e-05f,
         3.3559874e-05f},
        {"quiet", initial_state(), 100, 50, 1.0000006f, 2.910383e-07f, 2.18279e-07f},
        {"below the level window", initial_state(), 1, 0, 1.0f, 2.910383e-11f, 2.1827873e-11f},
        {"below the level window, negative", initial_state(), -1, 0, 1.0f, 2.910383e-11f,
         2.1827873e-11f},
        {"gain above 20 applies 0.625 of it", state_with(20.0f, 0.001f, 0.05f), 1000, 7735,
         20.025995f, 0.0009978539f, 0.053661495f},
        {"gain of exactly 20 applies in full", state_with(20.0f, 0.0f, 0.3f), 100, 1000, 20.0f,
         2.910383e-07f, 0.29071233f},
        {"gain 20.5", state_with(20.5f, 0.0f, 0.3f), 100, 640, 20.5f, 2.910383e-07f, 0.29066086f},
        {"gain -20.5", state_with(-20.5f, 0.0f, 0.3f), 100, -640, -20.5f, 2.910383e-07f,
         0.29066086f},
        {"clipped, gain at its limit, power from the unclipped value",
         state_with(30.0f, 0.0002f, 0.09f), 20000, 32767, 30.0f, 0.011835282f, 4.4534154f},
        {"collapse guard compares in double precision", state_with(just_below_collapse, 0, 0), 0, 0,
         1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        agc_state s = c.before;
        EXPECT_EQ(apply_agc(s, c.input), c.output);
        EXPECT_EQ(s.gain, c.gain);
        EXPECT_EQ(s.in_power, c.in_power);
        EXPECT_EQ(s.out_power, c.out_power);
        // The coefficients never move.
        agc_state coefficients = initial_state();
        coefficients.gain = s.gain;
        coefficients.in_power = s.in_power;
        coefficients.out_power = s.out_power;
        EXPECT_TRUE(same_bits(s, coefficients));
    }
}

TEST(Agc, SilenceLeavesTheInitialStateExactly) {
    agc_state s = initial_state();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(apply_agc(s, 0), 0);
    }
    EXPECT_TRUE(same_bits(s, initial_state()));
}

TEST(Agc, SecondSampleSeesTheFirstOnesOutputPower) {
    agc_state s = initial_state();
    EXPECT_EQ(apply_agc(s, 16384), 9958);
    EXPECT_EQ(apply_agc(s, 16384), 9775);
    EXPECT_EQ(s.gain, 1.0126265f);
    EXPECT_EQ(s.in_power, 0.015380859f);
    EXPECT_EQ(s.out_power, 0.01673289f);
}

// The level factor (about 0.84 near the top of its window) stops applying when the input power
// passes 0.1, at the 17th sample of a steady half-scale input.
TEST(Agc, SteadyHalfScaleFrame) {
    const std::vector<int32_t> first_seventeen{9958, 9775, 9601, 9433, 9269, 9110, 8954, 8801, 8652,
                                               8506, 8364, 8225, 8088, 7955, 7826, 7699, 9206};
    agc_state s = initial_state();
    std::vector<int32_t> out;
    for (int i = 0; i < 160; ++i) {
        out.push_back(apply_agc(s, 16384));
    }
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 17), first_seventeen);
    EXPECT_EQ(out[159], 10582);
}

// Eight frames of pseudo-random input at falling levels against an independent model.
TEST(Agc, MatchesReferenceModelOnVariedInput) {
    const int32_t expected[] = {
#include "data/agc_golden.inc"
    };
    uint32_t lcg = 20261222u;
    agc_state s = initial_state();
    for (int i = 0; i < 1280; ++i) {
        lcg = lcg * 1664525u + 1013904223u;
        const int32_t v = static_cast<int32_t>(lcg >> 16) - 32768;
        const int16_t x = static_cast<int16_t>(v >> ((i / 160) % 8));
        ASSERT_EQ(apply_agc(s, x), expected[i]) << "sample " << i;
    }
}

// Bursts at every level from 1 to full scale, with digital silence long enough for the powers
// to fall into the subnormal range, quiet stretches that drive the gain to its limit and past
// 20, and clipping.
std::vector<int16_t> varied_input() {
    uint32_t lcg = 777u;
    auto next = [&lcg] {
        lcg = lcg * 1664525u + 1013904223u;
        return lcg >> 8;
    };
    std::vector<int16_t> input;
    for (int burst = 0; burst < 400; ++burst) {
        const uint32_t kind = next() % 4;
        const int length = static_cast<int>(next() % 6000);
        const int shift = static_cast<int>(next() % 16);
        for (int i = 0; i < length; ++i) {
            int32_t v = static_cast<int32_t>(next() & 0xffff) - 32768;
            if (kind == 0) {
                v = 0;
            } else if (kind == 1) {
                v >>= shift;
            } else if (kind == 2) {
                v = (i / 7) % 2 == 0 ? 32767 >> shift : -32768 >> shift;
            }
            input.push_back(static_cast<int16_t>(v));
        }
    }
    return input;
}

// The levelling as defined, written out step by step: every operation in double precision on
// single-precision operands, each step rounded to single precision where the definition says so,
// the coefficients read from the state.
int32_t level_as_defined(agc_state& s, int16_t x) {
    const auto single = [](double v) { return static_cast<float>(v); };
    const double new_weight = 1.0 - static_cast<double>(s.smoothing);
    const float xn = single(x * 3.0517578e-5);
    s.in_power = single(s.in_power - new_weight * (s.in_power - static_cast<double>(xn) * xn));
    float g = single(s.gain * (1.0 + ((static_cast<double>(s.adapt_rate) * s.in_power) *
                                      (static_cast<double>(s.target_power) - s.out_power)) /
                                         (static_cast<double>(s.weight_offset) + s.in_power)));
    if (-0.0001 < g && g < 0.0001) {
        g = 1.0f;
    }
    if (g > s.gain_max) {
        g = s.gain_max;
    } else if (g < s.gain_min) {
        g = s.gain_min;
    }
    float y = g > 20.0 || g < -20.0 ? single((static_cast<double>(g) * x) * 0.625)
                                    : single(static_cast<double>(g) * x);
    y = single(static_cast<double>(s.out_scale) * y);
    if (5e-6 < s.in_power && s.in_power < 0.1) {
        y = single(y * ((0.01 - s.in_power) * 4.0 + 1.2));
    }
    const float yn = single(y * 3.0517578e-5);
    s.out_power =
        single(s.out_power - new_weight * (s.out_power - (static_cast<double>(yn) * 3.0) * yn));
    s.gain = g;
    return static_cast<int32_t>(std::clamp(static_cast<double>(y), -32768.0, 32767.0));
}

// Sample by sample and by blocks against the definition, from the same states, on varied_input.
TEST(Agc, LevelsAsDefinedOnVariedInput) {
    const std::vector<int16_t> input = varied_input();
    const agc_state starts[] = {initial_state(), state_with(29.9f, 1e-7f, 1e-9f),
                                state_with(-20.1f, 0.05f, 0.0f), state_with(1.0f, 1e-40f, 1e-42f)};
    for (const agc_state& start : starts) {
        agc_state defined = start;
        agc_state one = start;
        agc_state block = start;
        std::vector<int16_t> levelled = input;
        for (size_t at = 0; at < levelled.size(); at += 160) {
            const int count = static_cast<int>(std::min<size_t>(160, levelled.size() - at));
            apply_agc_block(block, &levelled[at], count);
        }
        for (size_t i = 0; i < input.size(); ++i) {
            const int32_t expected = level_as_defined(defined, input[i]);
            ASSERT_EQ(apply_agc(one, input[i]), expected) << "sample " << i;
            ASSERT_EQ(levelled[i], expected) << "sample " << i;
        }
        EXPECT_TRUE(same_bits(one, defined));
        EXPECT_TRUE(same_bits(block, defined));
    }
}

// Levelling run ahead gives the block form's bits whoever takes its steps, and however many:
// none, a few, every one, or more steps than samples. A reset or a changed block between the
// start and the finish counts.
TEST(Agc, RunAheadLevelsAsTheBlockForm) {
    const std::vector<int16_t> input = varied_input();
    const int steps_by_frame[] = {0, 1, 40, 159, 160, 400};
    enum class between { nothing, reset, block_changed };
    for (between what : {between::nothing, between::reset, between::block_changed}) {
        SCOPED_TRACE(static_cast<int>(what));
        agc_state by_block = initial_state();
        agc_state ahead_state = by_block;
        for (size_t f = 0; f + 160 <= input.size(); f += 160) {
            int16_t expected[160];
            int16_t frame[160];
            std::memcpy(frame, &input[f], sizeof frame);
            agc_run_ahead ahead(ahead_state, frame, 160);
            agc_run_ahead::cursor at = ahead.take();
            const int steps = steps_by_frame[(f / 160) % std::size(steps_by_frame)];
            for (int i = 0; i < steps; ++i) {
                at.step();
                if (i == steps / 2) {  // a loop hands the cursor back and the next takes it
                    ahead.put_back(at);
                    at = ahead.take();
                }
            }
            ahead.put_back(at);
            if (what == between::reset && f % 1600 == 0) {
                ahead_state.agc_reset();
                by_block.agc_reset();
            }
            if (what == between::block_changed && f % 1120 == 0) {
                frame[f / 1120 % 160] ^= 0x5555;
            }
            std::memcpy(expected, frame, sizeof frame);
            apply_agc_block(by_block, expected, 160);
            ahead.finish(ahead_state, frame);
            ASSERT_EQ(std::memcmp(frame, expected, sizeof frame), 0) << "frame " << f / 160;
            ASSERT_TRUE(same_bits(ahead_state, by_block)) << "frame " << f / 160;
        }
    }
}

}  // namespace
}  // namespace vornak
