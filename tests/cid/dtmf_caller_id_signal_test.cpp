// DTMF caller IDs on the line: keys from our generator, through the tool as a host runs it, into
// the receiver. The exchange sends them on hook, before the first ring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cid/tool_host.h"
#include "testkit/dtmf_signal.h"
#include "testkit/frames.h"

namespace {

using cid_test::dtmf_of;
using cid_test::tool_host;
using vornak_cid::absence_reason;
using vornak_cid::field_kind;

// The detector takes a key only after a pause, so the line starts quiet.
std::vector<int16_t> on_line(const std::string& keys, int on_ms, int off_ms, double dbm0) {
    return test::concat(test::silence(2 * test::frame_samples),
                        test::keys_samples(keys, on_ms, off_ms, dbm0));
}

TEST(DtmfCallerIdSignal, FormsAndCodesAtTheTimingsAndLevelsInUse) {
    struct Case {
        std::string keys;
        field_kind kind;
        std::string text;
        absence_reason absence = absence_reason::none;
    };
    const Case cases[] = {
        {"A0123456789C", field_kind::number, "0123456789"},
        {"D0123456789C", field_kind::number, "0123456789"},
        {"A46701234567#", field_kind::number, "46701234567"},
        {"B00C", field_kind::number_absent, "unavailable", absence_reason::unavailable},
        {"B10C", field_kind::number_absent, "private", absence_reason::withheld},
        {"D1#", field_kind::number_absent, "private", absence_reason::withheld},
        {"D2#", field_kind::number_absent, "international", absence_reason::international},
        {"D3#", field_kind::number_absent, "unavailable", absence_reason::unavailable},
    };
    struct Timing {
        int on_ms;
        int off_ms;
        double dbm0;
    };
    // The usual 70 ms keys and pauses, the shortest that receivers must take, a weak line.
    const Timing timings[] = {{70, 70, -10}, {50, 50, -10}, {70, 70, -30}};
    for (const Timing& t : timings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.keys + " " + std::to_string(t.on_ms) + "/" + std::to_string(t.off_ms) +
                         " ms at " + std::to_string(t.dbm0) + " dBm0");
            tool_host host;
            host.feed(on_line(c.keys, t.on_ms, t.off_ms, t.dbm0));
            host.event(4);  // the first ring
            const auto ids = dtmf_of(host.finish());
            ASSERT_EQ(ids.size(), 1u);
            EXPECT_EQ(ids[0].keys, c.keys);
            EXPECT_EQ(ids[0].outcome, vornak_cid::verdict::ok);
            const vornak_cid::field* f = vornak_cid::find_field(ids[0].fields, c.kind);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->text, c.text);
            EXPECT_EQ(f->absence, c.absence);
        }
    }
}

// A pause of 700 ms in the middle ends the caller ID there; what follows has no start key.
TEST(DtmfCallerIdSignal, KeysTooFarApartEndTheCallerId) {
    tool_host host;
    host.feed(on_line("A0123", 70, 70, -10));
    host.feed(test::silence(700 * 8));
    host.feed(test::keys_samples("456C", 70, 70, -10));
    const auto ids = dtmf_of(host.finish());
    EXPECT_EQ(host.keys, "A0123456C");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].keys, "A0123");
    EXPECT_EQ(ids[0].end, vornak_cid::dtmf_end::key_gap);
    EXPECT_EQ(ids[0].outcome, vornak_cid::verdict::incomplete);
}

// The same keys during a call are the caller's own: the tool reports them, and they are no
// caller ID. After the call the line is idle again and takes the next one.
TEST(DtmfCallerIdSignal, KeysOffHookAreNoCallerId) {
    tool_host host;
    host.event(5);
    host.feed(on_line("A0123456789C", 70, 70, -10));
    host.event(3);
    host.feed(on_line("A555C", 70, 70, -10));
    const auto ids = dtmf_of(host.finish());
    EXPECT_EQ(host.keys, "A0123456789CA555C");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].keys, "A555C");
}

// A ring that comes before the end key ends the caller ID, incomplete.
TEST(DtmfCallerIdSignal, RingBeforeTheEndKey) {
    tool_host host;
    host.feed(on_line("A01234", 70, 70, -10));
    host.event(4);
    host.feed(test::keys_samples("C", 70, 70, -10));
    const auto ids = dtmf_of(host.finish());
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].keys, "A01234");
    EXPECT_EQ(ids[0].end, vornak_cid::dtmf_end::line_event);
}

}  // namespace
