// The demodulator on signals from our own FSK generator: tones off frequency, twisted, at many
// levels. spandsp's messages are in cid_signal_spandsp_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/cid_probe.h"
#include "testkit/fsk_signals.h"

namespace test {
namespace {

bool starts_with(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Tones off frequency and mark/space level differences, from the independent generator: the
// message comes out whole and in order. (Whether it also ends on the silence after it depends
// on how far they move the DC level; see the decode table in the README.)
TEST(CidSignals, OffFrequencyAndTwistedTonesDecode) {
    const std::vector<uint8_t> message = mdmf_message("01020304", "5551234567", "DOE JOHN");
    const std::vector<uint8_t> bits = caller_id_bits(message);
    for (cid_standard standard : {cid_standard::bell202, cid_standard::v23}) {
        for (double offset : {-0.015, 0.0, 0.015}) {
            for (double twist : {-6.0, 0.0, 6.0, 10.0}) {
                for (double level : {-4.0, -12.0, -20.0, -30.0}) {
                    fsk_tone_plan plan = tone_plan(standard);
                    plan.offset = offset;
                    plan.twist_db = twist;
                    plan.level_dbm0 = level;
                    cid_probe probe;
                    probe.reset();
                    probe.feed(between_silences(fsk_signal(plan, bits)));
                    EXPECT_TRUE(starts_with(probe.bytes(), message))
                        << standard_name(standard) << " offset " << offset << " twist " << twist
                        << " at " << level;
                    EXPECT_EQ(probe.count(cid_note::carrier), 1);
                }
            }
        }
    }
}

// Where the line's mean product lies beyond what the silence gate tolerates (a louder mark or
// space, a carrier off frequency on a loud line, a line louder than the range), the DC level is
// held at the limit: the message still ends on the silence after it, and no byte follows.
TEST(CidSignals, MessageEndsWhereTheLineMeanLiesOutsideTheGate) {
    const std::vector<uint8_t> message = mdmf_message("01020304", "5551234567", "DOE JOHN");
    const std::vector<uint8_t> bits = caller_id_bits(message);
    struct line_case {
        double level;
        double twist;
        double offset;
    };
    const line_case cases[] = {
        {-10, -6, 0},     {-30, -6, 0}, {2, 0, 0},        // mean below -19
        {-4, 3, 0},       {-4, 10, 0},  {-4, 0, -0.015},  // mean above +19
        {-10, 0, -0.015}, {-20, 10, 0},
    };
    for (cid_standard standard : {cid_standard::bell202, cid_standard::v23}) {
        for (const line_case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << standard_name(standard) << " " << c.level << " dBm0, twist " << c.twist
                         << ", offset " << c.offset);
            fsk_tone_plan plan = tone_plan(standard);
            plan.level_dbm0 = c.level;
            plan.twist_db = c.twist;
            plan.offset = c.offset;
            cid_probe probe;
            probe.reset();
            probe.events.clear();
            std::vector<int16_t> line = between_silences(fsk_signal(plan, bits));
            line.resize(line.size() + 8000);  // another second of silence
            probe.feed(line);
            ASSERT_FALSE(probe.events.empty());
            EXPECT_EQ(probe.bytes(), message);
            EXPECT_EQ(probe.events.back().note, cid_note::reset);
        }
    }
}

// A hot line front end drives the burst over full scale and clips it to 16 bits, close to a
// square wave with more energy in band than a sine of the same peak; the tones are still clean,
// and no filter sum may wrap on them. Each message comes out once, byte for byte, its checksum
// valid. (How the start phase moves this on V.23 lines at +12 dB and more: the clipped table
// of devtools/fsk-sweep.)
TEST(CidSignals, BurstsDrivenOverFullScaleAndClippedDecode) {
    const std::vector<uint8_t> layouts[] = {
        sdmf_message("12312359", "8005550199"),
        mdmf_message("01020304", "5551234567", "DOE JOHN"),
    };
    for (cid_standard standard : {cid_standard::bell202, cid_standard::v23}) {
        for (const std::vector<uint8_t>& message : layouts) {
            for (double over_db : {0.0, 3.0, 6.0, 12.0, 20.0}) {
                SCOPED_TRACE(testing::Message() << standard_name(standard) << ", type "
                                                << int{message[0]} << ", +" << over_db << " dB");
                fsk_tone_plan plan = tone_plan(standard);
                plan.level_dbm0 = -10;
                cid_probe probe;
                probe.reset();
                probe.feed(between_silences(
                    driven_over_full_scale(fsk_signal(plan, caller_id_bits(message)), over_db)));
                const std::vector<uint8_t> bytes = probe.bytes();
                EXPECT_EQ(bytes, message);
                uint32_t sum = 0;
                for (uint8_t b : bytes) {
                    sum += b;
                }
                EXPECT_EQ(sum % 256, 0u);
                EXPECT_EQ(probe.count(cid_note::carrier), 1);
            }
        }
    }
}

}  // namespace
}  // namespace test
