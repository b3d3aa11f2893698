// The demodulator on spandsp's caller-ID transmitter over the whole level range, and our own
// messages checked against spandsp's field builder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "testkit/cid_probe.h"
#include "testkit/fsk_signals.h"
#include "testkit/spandsp_caller_id.h"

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

// Our own field layout and checksum agree with spandsp's builder, so the expected bytes below
// do not come from the transmitter under test.
TEST(CidSignals, MessagesAreBuiltAsSpandspBuildsThem) {
    skip_without_spandsp();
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
    skip_without_spandsp();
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

}  // namespace
}  // namespace test
