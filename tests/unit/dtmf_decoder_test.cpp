// The detector's decisions: re-arming, the three tests at their limits, confirmation and the
// on-hook and off-hook modes, on frames of key tones from our own generator (spandsp's keys are
// in dtmf_decoder_spandsp_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "platform/device_settings.h"
#include "platform/platform.h"
#include "testkit/dtmf_probe.h"
#include "testkit/dtmf_signal.h"

namespace {

using test::dtmf_probe;
using audio = std::vector<int16_t>;
constexpr uint8_t on_hook = 0;
constexpr uint8_t off_hook = 1;

audio key(char k, int frames, double dbm0 = -10) {
    return test::key_samples({.key = k, .row_dbm0 = dbm0, .col_dbm0 = dbm0},
                             static_cast<size_t>(frames) * 160);
}

audio silence(int frames) {
    return audio(static_cast<size_t>(frames) * 160);
}

// Loud audio without a key (a 425 Hz tone): no half of a frame is quiet, and no pair of key
// tones is present.
audio hum(int frames) {
    test::mix m;
    test::add_sine(m, 0, static_cast<size_t>(frames) * 160, 425, -10);
    return test::to_pcm(m);
}

// One frame whose first half is a key and whose second half is silent.
audio key_then_pause(char k) {
    audio a = key(k, 1);
    std::fill(a.begin() + 80, a.end(), int16_t{0});
    return a;
}

audio operator+(audio a, const audio& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class DtmfDecoder : public ::testing::Test {
protected:
    void SetUp() override { d.init(); }

    // Per-frame results: the code reported in each frame, or -1.
    std::vector<int> per_frame(const audio& a, uint8_t mode) {
        std::vector<int> out;
        for (size_t start = 0; start < a.size(); start += 160) {
            uint16_t code = 99;
            out.push_back(d.detect_frame(a.data() + start, &code, mode) ? code : -1);
        }
        return out;
    }

    dtmf_probe d;
};

TEST_F(DtmfDecoder, ConstructionSetsTheOnHookModeAndInitResetsEverything) {
    dtmf_probe fresh;
    EXPECT_EQ(fresh.offhook, 0);
    EXPECT_EQ(fresh.thr_presence, 35);
    EXPECT_EQ(fresh.twist_row, 1966);
    EXPECT_EQ(fresh.twist_col, 1966);

    // Leave every field off its initial value, then init again.
    d.run(silence(2) + key('7', 1), off_hook);
    d.goertzel_state[3] = {5, 6};
    d.energy[2] = 9;
    d.coef[1] = 0;
    d.digit_keys[4] = 0;
    d.thr_rowrel = 1;
    ASSERT_EQ(d.last_digit, 7);
    ASSERT_EQ(d.offhook, 1);
    d.init();
    EXPECT_EQ(d.last_digit, 16);
    EXPECT_EQ(d.rearm_count, 0);
    EXPECT_EQ(d.goertzel_state[3].s_prev2, 0);
    EXPECT_EQ(d.goertzel_state[3].s_prev1, 0);
    EXPECT_EQ(d.energy[2], 0);
    EXPECT_EQ(d.coef[1], 26956);
    EXPECT_EQ(d.digit_keys[4], 0x0100);
    EXPECT_EQ(d.digit_keys[0], 0x0301);
    EXPECT_EQ(d.digit_keys[15], 0x0302);
    // The threshold comes from the settings file beside this test program.
    EXPECT_EQ(d.thr_rowrel,
              vornak::read_thr_rowrel(vornak::settings_path(vornak::platform::module_path(),
                                                            vornak::platform::path_separator)));
    EXPECT_EQ(d.offhook, 0);
    EXPECT_EQ(d.thr_presence, 35);
    EXPECT_EQ(d.twist_row, 1966);
    EXPECT_EQ(d.twist_col, 1966);
}

TEST_F(DtmfDecoder, SilenceArmsOnHook) {
    EXPECT_EQ(per_frame(silence(1), on_hook), std::vector<int>{-1});
    EXPECT_EQ(d.rearm_count, 1);
    EXPECT_EQ(d.last_digit, 16);
    for (int16_t e : d.energy) {
        EXPECT_EQ(e, 0);
    }
}

TEST_F(DtmfDecoder, HeldKeyIsReportedOnceOnItsSecondFrame) {
    std::vector<int> expected(1 + 25, -1);
    expected[2] = 5;
    EXPECT_EQ(per_frame(silence(1) + key('5', 25), on_hook), expected);
    // The frames after the report find the detector not armed.
    EXPECT_EQ(d.rearm_count, 0);
    EXPECT_EQ(d.last_digit, 16);
    EXPECT_EQ(d.run(silence(1) + key('5', 3), on_hook), std::vector<int>{5});
}

TEST_F(DtmfDecoder, KeySoundingAtInitWaitsForItsEnd) {
    EXPECT_TRUE(d.run(key('9', 10), on_hook).empty());
    EXPECT_EQ(d.run(silence(1) + key('9', 3), on_hook), std::vector<int>{9});
}

TEST_F(DtmfDecoder, KeysWithoutAPauseGiveOnlyTheFirst) {
    EXPECT_EQ(d.run(silence(1) + key('1', 5) + key('2', 5), on_hook), std::vector<int>{1});
    // A frame with a quiet half between them is pause enough on hook.
    d.init();
    EXPECT_EQ(d.run(silence(1) + key('1', 5) + key_then_pause('1') + key('2', 5), on_hook),
              (std::vector<int>{1, 2}));
}

TEST_F(DtmfDecoder, NewKeyRightAfterACandidateReplacesIt) {
    EXPECT_EQ(per_frame(silence(1) + key('3', 1) + key('6', 1) + key('6', 1), on_hook),
              (std::vector<int>{-1, -1, -1, 6}));
}

TEST_F(DtmfDecoder, OffHookRearmNeedsTwoToneFreeFrames) {
    struct Case {
        uint8_t mode;
        audio pause;
        size_t reports;
    };
    const Case cases[] = {
        {off_hook, silence(1), 1}, {off_hook, silence(2), 2}, {off_hook, hum(1), 1},
        {off_hook, hum(2), 2},     {on_hook, silence(1), 2},  {on_hook, hum(1), 2},
    };
    for (const Case& c : cases) {
        d.init();
        const audio a = silence(2) + key('8', 4) + c.pause + key('8', 4);
        EXPECT_EQ(d.run(a, c.mode).size(), c.reports)
            << int{c.mode} << " pause of " << c.pause.size() / 160;
    }
}

TEST_F(DtmfDecoder, HumIsToneFreeButNotQuiet) {
    // What the mode tests rely on: hum frames count towards re-arming, never arm at once.
    d.run(hum(1), on_hook);
    EXPECT_LE(std::min(d.find_peaks().row_max, d.find_peaks().col_max), 35);
    d.rearm_count = 2;
    d.run(hum(1), on_hook);
    EXPECT_EQ(d.rearm_count, 3);
}

TEST_F(DtmfDecoder, GoingOffHookWithOneToneFreeFrameWaitsForAnother) {
    d.run(silence(1), on_hook);
    ASSERT_EQ(d.rearm_count, 1);
    EXPECT_TRUE(d.run(key('4', 4), off_hook).empty());
    EXPECT_EQ(d.run(silence(1) + key('4', 2), off_hook), std::vector<int>{4});
}

TEST_F(DtmfDecoder, GoingOnHookWithTwoWaitsForAQuietHalf) {
    d.run(silence(2), off_hook);
    ASSERT_EQ(d.rearm_count, 2);
    EXPECT_TRUE(d.run(hum(3) + key('4', 4), on_hook).empty());
    EXPECT_EQ(d.rearm_count, 5);
    EXPECT_EQ(d.run(silence(1) + key('4', 2), on_hook), std::vector<int>{4});
}

TEST_F(DtmfDecoder, OffHookAgainAfterLoudOnHookAudioStillDetects) {
    // Off hook, on hook through loud tone-free audio (the count climbs past 2), off hook again:
    // the count comes back to 2 at the switch, so the next key is reported.
    d.run(silence(2), off_hook);
    d.run(hum(3), on_hook);
    ASSERT_EQ(d.rearm_count, 5);
    EXPECT_EQ(per_frame(key('0', 3), off_hook), (std::vector<int>{-1, 0, -1}));
    EXPECT_EQ(d.run(silence(2) + key('#', 3), off_hook), std::vector<int>{15});
}

TEST_F(DtmfDecoder, ModeChangeKeepsTheCandidate) {
    d.run(silence(2) + key('2', 1), off_hook);
    ASSERT_EQ(d.last_digit, 2);
    // On hook the quiet half arms this frame, and the key it starts with confirms the candidate.
    EXPECT_EQ(d.run(key_then_pause('2'), on_hook), std::vector<int>{2});
}

TEST_F(DtmfDecoder, ConfirmationNeedsATotalAbove80000) {
    // A weak key whose frame sums of |x| are set to exactly 80000 and 80001 by moving samples
    // one step at a time.
    const auto with_total = [](audio f, int32_t target) {
        int32_t total = 0;
        for (int16_t x : f) {
            total += std::abs(x);
        }
        for (size_t n = 0; total != target; n = (n + 1) % f.size()) {
            int16_t& x = f[n];
            const int step = total > target ? -1 : 1;
            if (x != 0) {
                x = static_cast<int16_t>(x + (x > 0 ? step : -step));
                total += step;
            }
        }
        return f;
    };
    const audio weak = key('B', 1, -31);
    const audio at_limit = with_total(weak, 80000);
    const audio above = with_total(weak, 80001);

    EXPECT_EQ(per_frame(silence(1) + at_limit + at_limit + above, on_hook),
              (std::vector<int>{-1, -1, -1, 11}));
    // The candidate stayed through the frame that could not confirm it.
    d.init();
    d.run(silence(1) + at_limit + at_limit, on_hook);
    EXPECT_EQ(d.last_digit, 11);
}

TEST_F(DtmfDecoder, QuietHalfIsASumBelow32000) {
    struct Case {
        int quieter_sample;  // -1: none; else the sample that drops from 400 to 399
        int32_t rearm_after;
    };
    // Not armed on hook (count 2): a quiet half arms at once, a loud tone-free frame counts on.
    const Case cases[] = {{-1, 3}, {10, 1}, {150, 1}};
    for (const Case& c : cases) {
        audio f(160);
        for (size_t n = 0; n < f.size(); ++n) {
            f[n] = static_cast<int16_t>(n % 2 == 0 ? 400 : -400);
        }
        if (c.quieter_sample >= 0) {
            f[static_cast<size_t>(c.quieter_sample)] = 399;
        }
        d.rearm_count = 2;
        d.run(f, on_hook);
        EXPECT_LE(std::min(d.find_peaks().row_max, d.find_peaks().col_max), 35);
        EXPECT_EQ(d.rearm_count, c.rearm_after) << c.quieter_sample;
    }
}

TEST_F(DtmfDecoder, PresenceAtItsLimits) {
    struct Case {
        uint8_t mode;
        int32_t rearm;
        int16_t row_max, col_max;
        bool passes;
        int32_t rearm_after;
    };
    const Case cases[] = {
        {on_hook, 1, 100, 35, false, 1},   {on_hook, 1, 275, 36, true, 1},
        {on_hook, 1, 274, 36, false, 1},   {on_hook, 1, 36, 1000, true, 1},
        {on_hook, 0, 35, 1000, false, 1},  {on_hook, 0, 36, 1000, false, 0},
        {on_hook, 2, 0, 0, false, 3},      {off_hook, 2, 50, 1000, false, 2},
        {off_hook, 2, 51, 1000, true, 2},  {off_hook, 2, 260, 51, true, 2},
        {off_hook, 2, 259, 51, false, 2},  {off_hook, 1, 50, 0, false, 2},
        {off_hook, 1, 51, 1000, false, 1}, {off_hook, 0, 1000, 1000, false, 0},
    };
    for (const Case& c : cases) {
        d.run(silence(1), c.mode);
        d.rearm_count = c.rearm;
        dtmf_probe::peaks p{};
        p.row_max = c.row_max;
        p.col_max = c.col_max;
        EXPECT_EQ(d.check_presence(p), c.passes) << c.row_max << " " << c.col_max;
        EXPECT_EQ(d.rearm_count, c.rearm_after) << c.row_max << " " << c.col_max;
    }
}

TEST_F(DtmfDecoder, TwistAndRelativeLevelAtTheirLimits) {
    struct Case {
        uint8_t mode;
        int16_t row_max, row_2nd, col_max, col_2nd;
        bool twist, relative;
    };
    // 0.06 * 20000 is 1199 in Q15, 0.12 * 20000 is 2399, 0.26 * 20000 is 5199, 0.1 * 20000 1999.
    const Case cases[] = {
        {on_hook, 20000, 0, 1199, 0, false, true},
        {on_hook, 20000, 0, 1200, 0, true, true},
        {on_hook, 1199, 0, 20000, 0, false, true},
        {on_hook, 1200, 0, 20000, 0, true, true},
        {off_hook, 20000, 0, 2399, 0, false, true},
        {off_hook, 2400, 0, 20000, 0, true, true},
        {on_hook, 500, 0, 500, 0, true, true},
        {on_hook, 20000, 5199, 20000, 1999, true, true},
        {on_hook, 20000, 5200, 20000, 0, true, false},
        {on_hook, 20000, 0, 20000, 2000, true, false},
        {on_hook, 500, 500, 600, 0, true, false},  // two rows share the peak
        {on_hook, 600, 0, 500, 500, true, false},  // two columns share the peak
    };
    for (const Case& c : cases) {
        d.run(silence(1), c.mode);
        d.thr_rowrel = 8519;
        const dtmf_probe::peaks p{c.row_max, c.row_2nd, 0, c.col_max, c.col_2nd, 0};
        EXPECT_EQ(d.check_twist(p), c.twist) << c.row_max << " " << c.col_max;
        EXPECT_EQ(d.check_relative(p), c.relative) << c.row_2nd << " " << c.col_2nd;
    }
    // Shared peaks fail even with the loosest row setting (9999).
    d.thr_rowrel = 32764;
    EXPECT_FALSE(d.check_relative({500, 500, 0, 600, 0, 0}));
}

TEST_F(DtmfDecoder, NullDigitOutStillConfirms) {
    const audio a = silence(1) + key('C', 2);
    EXPECT_FALSE(d.detect_frame(a.data(), nullptr, on_hook));
    EXPECT_FALSE(d.detect_frame(a.data() + 160, nullptr, on_hook));
    EXPECT_TRUE(d.detect_frame(a.data() + 320, nullptr, on_hook));
    EXPECT_EQ(d.last_digit, 16);
    EXPECT_EQ(d.rearm_count, 0);
}

TEST_F(DtmfDecoder, DigitOutIsWrittenOnlyOnAReport) {
    const audio a = silence(1) + key('D', 2);
    uint16_t code = 1234;
    EXPECT_FALSE(d.detect_frame(a.data(), &code, on_hook));
    EXPECT_FALSE(d.detect_frame(a.data() + 160, &code, on_hook));
    EXPECT_EQ(code, 1234);
    EXPECT_TRUE(d.detect_frame(a.data() + 320, &code, on_hook));
    EXPECT_EQ(code, 13);
}

TEST_F(DtmfDecoder, CallerFrameIsNeverChanged) {
    for (const audio& a : {key('*', 1, 0), hum(1), silence(1)}) {
        const audio before = a;
        d.detect_frame(a.data(), nullptr, on_hook);
        EXPECT_EQ(a, before);
    }
}

}  // namespace
