#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/cid_probe.h"
#include "support/fsk_signals.h"

namespace test {
namespace {

struct spandsp_message {
    cid_standard standard;
    const char* name;
    std::vector<uint8_t> body;  // without the checksum, which the transmitter appends
};

std::vector<spandsp_message> spandsp_messages() {
    return {
        {cid_standard::bell202, "SDMF", spandsp_sdmf_body("12312359", "8005550199")},
        {cid_standard::bell202, "MDMF",
         spandsp_mdmf_body(cid_standard::bell202, "01020304", "5551234567", "DOE JOHN")},
        {cid_standard::v23, "CLIP MDMF",
         spandsp_mdmf_body(cid_standard::v23, "07041530", "01189998819991197253",
                           "MARIE-CLAIRE DUPONT")},
    };
}

bool starts_with(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Our own field layout and checksum agree with spandsp's builder, so the expected bytes below
// do not come from the transmitter under test.
TEST(CidSignals, MessagesAreBuiltAsSpandspBuildsThem) {
    EXPECT_EQ(with_checksum(spandsp_sdmf_body("12312359", "8005550199")),
              sdmf_message("12312359", "8005550199"));
    EXPECT_EQ(with_checksum(
                  spandsp_mdmf_body(cid_standard::bell202, "01020304", "5551234567", "DOE JOHN")),
              mdmf_message("01020304", "5551234567", "DOE JOHN"));
    const std::vector<uint8_t> m = mdmf_message("01020304", "5551234567", "DOE JOHN");
    uint32_t sum = 0;
    for (uint8_t b : m) {
        sum += b;
    }
    EXPECT_EQ(sum % 256, 0u);
    EXPECT_EQ(m[1], m.size() - 3);
}

// A message followed by silence ends right after its last byte, over the whole level range:
// the DC level fixed at the seizure stays within the +-19 that lets silence read as silence.
TEST(CidSignals, MessageFollowedBySilenceEndsAtEveryLevel) {
    for (const spandsp_message& m : spandsp_messages()) {
        const std::vector<uint8_t> expected = with_checksum(m.body);
        for (float level = -4; level >= -40; level -= 3) {
            cid_probe probe;
            probe.reset();
            probe.events.clear();
            probe.feed(on_line(adsi_signal(m.standard, m.body, level), level, std::nullopt, 1));
            ASSERT_EQ(probe.events.size(), expected.size() + 3) << m.name << " at " << level;
            EXPECT_EQ(probe.events.front().note, cid_note::low_pass_mark);
            EXPECT_LE(std::abs(probe.events.front().value), 19) << m.name << " at " << level;
            EXPECT_EQ(probe.events[1].note, cid_note::carrier);
            EXPECT_EQ(probe.bytes(), expected) << m.name << " at " << level;
            EXPECT_EQ(probe.events.back().note, cid_note::reset) << m.name << " at " << level;
        }
    }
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
                    probe.feed(on_line(fsk_signal(plan, bits), static_cast<float>(level),
                                       std::nullopt, 1));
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
            std::vector<int16_t> line =
                on_line(fsk_signal(plan, bits), static_cast<float>(c.level), std::nullopt, 1);
            line.resize(line.size() + 8000);  // another second of silence
            probe.feed(line);
            ASSERT_FALSE(probe.events.empty());
            EXPECT_EQ(probe.bytes(), message);
            EXPECT_EQ(probe.events.back().note, cid_note::reset);
        }
    }
}

}  // namespace
}  // namespace test
