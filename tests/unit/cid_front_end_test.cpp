/*
 * Pins down the arithmetic that turns line samples into demodulated values: the normaliser, both
 * filters and the subtraction of the DC level, first as exact integers and then by their effect on
 * generated FSK signals. Each test resets a probe before use, then drives either one stage alone
 * or whole samples and frames. Setting keep_low_pass before feeding makes the probe record its
 * low-pass outputs, which the tests compare with a table, average by tone, or match against the
 * history.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "testkit/cid_probe.h"
#include "testkit/fsk_signals.h"

namespace test {
namespace {

// A frame from reset through an independent integer model of the front end
// (devtools/fsk-design/design_coefficients.py --vectors): quiet 1200/2200 Hz FSK that the
// normaliser raises, with a -32768 spike at sample 40; loud 1300/2100 Hz FSK that passes unchanged;
// then silence, over which the filters drain to 0.
constexpr int16_t frame[160] = {
    722,   424,   -223,   -687,   -584,   0,      584,   687,    223,    -424,   -722,   -424,
    223,   687,   584,    -510,   -424,   643,    223,   -713,   0,      584,    687,    223,
    -424,  -722,  -424,   223,    643,    -424,   -510,  584,    328,    -687,   -113,   722,
    -113,  -687,  328,    584,    -32768, -713,   -328,  328,    713,    510,    -113,   -643,
    -223,  713,   0,      -713,   223,    643,    -424,  -722,   -424,   223,    687,    584,
    0,     -584,  -687,   -223,   7782,   -12692, -5790, 13601,  3656,   -14175, -1432,  14399,
    7782,  -6267, -14331, -8709,  5231,   14175,  9582,  -4162,  -13931, -10396, 3067,   13601,
    11146, -9968, -9582,  11471,  7782,   -12692, -5790, 13601,  11146,  -1954,  -13187, -11827,
    828,   12692, 12436,  -8219,  -11146, 9968,   9582,  -11471, -7782,  12692,  5790,   -13601,
    -3656, 14175, 1432,   -14399, -7782,  6267,   14331, 8709,   -5231,  -14175, -9582,  4162,
    0,     0,     0,      0,      0,      0,      0,     0,      0,      0,      0,      0,
    0,     0,     0,      0,      0,      0,      0,     0,      0,      0,      0,      0,
    0,     0,     0,      0,      0,      0,      0,     0,      0,      0,      0,      0,
    0,     0,     0,      0,
};
// Expected low-pass output, one value for each sample of the frame above. The filters' delay shows
// at the end: the input is silent from sample 120, yet the output still swings beyond 2000 before
// it dies away near sample 144.
constexpr int16_t low_pass[160] = {
    0,     0,     0,     0,     0,     0,     0,     0,     -1,    -1,    -1,   -1,    0,     -1,
    -1,    -3,    -3,    -3,    -3,    -2,    -2,    -3,    -4,    -4,    -4,   -1,    -1,    0,
    -1,    -1,    -2,    -1,    1,     1,     3,     0,     -1,    -6,    -11,  -17,   -23,   -25,
    -20,   -15,   -5,    6,     19,    25,    24,    17,    -4,    -23,   -51,  -74,   -103,  -132,
    -135,  -127,  -112,  -148,  -201,  -230,  -228,  -218,  -186,  -100,  10,   71,    51,    12,
    1,     -9,    -5,    -12,   -11,   -13,   -13,   -11,   -9,    -5,    -7,   2,     1,     8,
    -27,   -88,   -241,  -448,  -765,  -1122, -1475, -1719, -1711, -1406, -786, 101,   989,   1712,
    2181,  2401,  2398,  2371,  2293,  2282,  2190,  1942,  1457,  734,   -200, -1090, -1765, -2144,
    -2097, -1653, -923,  72,    1032,  1829,  2197,  2168,  1670,  889,   -122, -1058, -1782, -2228,
    -2447, -2469, -2461, -2411, -2398, -2317, -2087, -1611, -886,  91,    1018, 1681,  1915,  1800,
    1403,  907,   419,   129,   19,    -29,   -27,   -17,   -6,    1,     -2,   -3,    -2,    -2,
    -2,    0,     0,     0,     -1,    -1,
};

TEST(CidFrontEnd, LowPassOutputMatchesTheIndependentModel) {
    cid_probe probe;
    probe.reset();
    probe.keep_low_pass = true;
    probe.process_frame(frame);
    // This stops the test on a short recording, since the loop below indexes up to 159.
    ASSERT_EQ(probe.low_pass_values.size(), 160u);
    for (int i = 0; i < 160; ++i) {
        EXPECT_EQ(probe.low_pass_values[static_cast<size_t>(i)], low_pass[i]) << "sample " << i;
    }
}

struct norm_case {
    int zeros_before;  // zero samples between reset and the sample
    int16_t sample;
    int16_t expected;
};

TEST(CidFrontEnd, NormaliserRaisesOnlyQuietInput) {
    // The mean covers 32 magnitudes, and reset fills the window with 2056. A first sample of 1799
    // gives (63736 + 1799) >> 5 = 2047, which is quiet, while 1800 gives exactly 2048. After 31
    // zeros, 100 gives a mean of 3 and a dividend of 100 / 16 = 6, so the quotient saturates at
    // 32767. The sign is put back afterwards, which is why negative results stop at -32767.
    const norm_case cases[] = {
        // Right after reset the mean is (31 * 2056 + |s|) >> 5: below 2048 until |s| is 1800.
        {0, 1799, 1792},    // 1799 / 16 = 112; 112 * 32768 / 2047 = 1792.9
        {0, -1799, -1792},  // negative samples mirror positive ones
        {0, 1800, 1800},    // the mean reaches 2048: unchanged
        {0, -1800, -1800},
        {0, 0, 0},
        // After 31 zeros the mean is |s| >> 5 (at least 1): s / 16 reaches it from 16 on.
        {31, 16, 32767},
        {31, -16, -32767},
        {31, 15, 0},
        {31, -15, 0},
        {31, 100, 32767},
        {31, -32768, -32767},  // its magnitude is taken as 32767
        {31, -32767, -32767},
    };
    for (const norm_case& c : cases) {
        cid_probe probe;
        probe.reset();
        for (int i = 0; i < c.zeros_before; ++i) {
            ASSERT_EQ(probe.normalize_sample(0), 0);
        }
        EXPECT_EQ(probe.normalize_sample(c.sample), c.expected)
            << c.zeros_before << " zeros, then " << c.sample;
    }
}

TEST(CidFrontEnd, FullScaleWindowPassesUnchanged) {
    cid_probe probe;
    probe.reset();
    // Thirty-two samples replace the whole window, so the sum reaches 32 * 32768 = 1048576 and the
    // mean 32768, one more than int16_t can hold. A mean kept in 16 bits would wrap to -32768 and
    // make the loudest input look quiet.
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(probe.normalize_sample(-32768), -32768);  // mean 32768
    }
}

TEST(CidFrontEnd, BandPassImpulseResponseIsItsCoefficients) {
    cid_probe probe;
    probe.reset();
    // -32768 * c >> 15 is exactly -c.
    EXPECT_EQ(probe.band_pass(-32768), -cid_probe::bp_coef[0]);
    // Each zero moves the impulse one tap further, so output i shows coefficient i alone. An
    // impulse of 32767 would not do: its product rounds down to c - 1 for a positive c.
    for (size_t i = 1; i < cid_probe::bp_coef.size(); ++i) {
        EXPECT_EQ(probe.band_pass(0), -cid_probe::bp_coef[i]) << i;
    }
    // The impulse has now passed the last tap, so a delay line that is too long would show here.
    EXPECT_EQ(probe.band_pass(0), 0);
}

TEST(CidFrontEnd, FilterSumsWrapAroundIn16Bits) {
    cid_probe probe;
    probe.reset();
    // Two full-scale inputs under the two largest low-pass taps.
    probe.low_pass(32767);
    probe.low_pass(32767);
    // These five zeros and the one passed in the final check bring the first input under tap 7 and
    // the second under tap 6.
    for (int i = 0; i < 5; ++i) {
        probe.low_pass(0);
    }
    const int32_t t6 = (cid_probe::lp_coef[6] * 32767) >> 15;
    const int32_t t7 = (cid_probe::lp_coef[7] * 32767) >> 15;
    // Guards the premise: unless the two terms exceed 32767 together, nothing wraps. Each fits in
    // 16 bits alone, so one wrap subtracts 65536 once; a saturating sum would give 32767 instead.
    ASSERT_GT(t6 + t7, 32767);
    EXPECT_EQ(probe.low_pass(0), t6 + t7 - 65536);
}

TEST(CidFrontEnd, DemodulatedValueWrapsAroundIn16Bits) {
    cid_probe probe;
    probe.reset();
    probe.dc_level = -32768;
    probe.process_sample(0);  // low-pass output 0; 0 - (-32768) wraps to -32768
    // A sample taken as silent would leave prev_value at 0, but this magnitude is far above the
    // silence limit.
    EXPECT_EQ(probe.prev_value, -32768);
}

// What the whole design rests on: the low-passed product of a steady mark lies well above the
// initial DC level of 8 and that of a steady space well below it, quiet or loud.
TEST(CidFrontEnd, MarkReadsAboveAndSpaceBelowTheInitialLevel) {
    for (cid_standard standard : {cid_standard::bell202, cid_standard::v23}) {
        for (double level : {-40.0, -30.0, -17.0, -4.0}) {
            for (const uint8_t bit : {uint8_t{1}, uint8_t{0}}) {
                fsk_tone_plan plan = tone_plan(standard);
                plan.level_dbm0 = level;
                // At 20/3 samples per bit, 60 bits last 400 samples, enough to reach past the
                // averaging window's end at 360.
                const std::vector<uint8_t> bits(60, bit);
                cid_probe probe;
                probe.reset();
                probe.keep_low_pass = true;
                probe.feed(fsk_signal(plan, bits));
                int32_t sum = 0;
                // The first 200 samples are skipped so that the normaliser's mean and the filters
                // can settle. At 8 kHz the 160 samples that follow hold whole cycles of each tone
                // (24 at 1200 Hz, 42 at 2100 Hz), so ripple from the product largely averages out.
                for (size_t i = 200; i < 360; ++i) {
                    sum += probe.low_pass_values[i];
                }
                const int32_t mean = sum / 160;
                if (bit == 1) {
                    EXPECT_GT(mean, 8 + 60) << standard_name(standard) << " mark at " << level;
                } else {
                    EXPECT_LT(mean, 8 - 60) << standard_name(standard) << " space at " << level;
                }
            }
        }
    }
}

TEST(CidFrontEnd, HistoryKeepsTheNewest512UntilTheLevelIsFixed) {
    cid_probe probe;
    probe.reset();
    probe.keep_low_pass = true;
    fsk_tone_plan plan = tone_plan(cid_standard::bell202);
    std::vector<uint8_t> bits;
    for (int i = 0; i < 120; ++i) {
        // Runs of three equal bits keep the low-pass output moving, so entries shifted by one
        // place would not match. The 120 bits give 800 samples, more than the 760 used.
        bits.push_back(static_cast<uint8_t>((i / 3) & 1));
    }
    const std::vector<int16_t> samples = fsk_signal(plan, bits);
    for (size_t n = 0; n < 700; ++n) {
        probe.process_sample(samples[n]);
        ASSERT_EQ(probe.history_size(), static_cast<int32_t>(std::min<size_t>(n + 1, 512)));
    }
    for (int32_t i = 0; i < 512; ++i) {
        // Index 0 is the oldest entry: after 700 samples it holds output 188, and index 511 holds
        // output 699.
        ASSERT_EQ(probe.history_at(i), probe.low_pass_values[static_cast<size_t>(700 - 512 + i)]);
    }
    probe.dc_fixed = 1;
    const int16_t oldest = probe.history_at(0);
    for (size_t n = 700; n < 760; ++n) {
        probe.process_sample(samples[n]);
    }
    EXPECT_EQ(probe.history_size(), 512);
    // The size is 512 whether or not entries are still being added, so the oldest entry is what
    // shows that the history has stopped. Had it kept running, index 0 would now hold output 248.
    EXPECT_EQ(probe.history_at(0), oldest);
}

}  // namespace
}  // namespace test
