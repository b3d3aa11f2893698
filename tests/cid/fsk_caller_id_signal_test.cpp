// FSK caller IDs on the line through the tool into the receiver: calls from spandsp's transmitter
// in both systems and both layouts (Linux), and from our own generator (everywhere).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cid/tool_host.h"
#include "support/fsk_signals.h"

namespace {

std::vector<std::string> texts(const vornak_cid::fsk_message& m) {
    std::vector<std::string> out;
    for (const vornak_cid::field& f : m.fields) {
        out.push_back(f.text);
    }
    return out;
}

TEST(FskCallerIdSignal, OurGeneratorsCallsInBothLayouts) {
    struct Case {
        test::cid_standard standard;
        std::vector<uint8_t> message;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {test::cid_standard::bell202,
         test::sdmf_message("03140926", "5550199"),
         {"14 March 09:26", "5550199"}},
        {test::cid_standard::v23,
         test::mdmf_message("12310059", "01632960123", "JORDAN EXAMPLE"),
         {"31 December 00:59", "01632960123", "JORDAN EXAMPLE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::standard_name(c.standard));
        cid_test::tool_host host;
        host.event(4);
        host.feed(test::between_silences(
            test::fsk_signal(test::tone_plan(c.standard), test::caller_id_bits(c.message))));
        const auto messages = cid_test::fsk_of(host.finish());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].bytes, c.message);
        EXPECT_EQ(messages[0].outcome, vornak_cid::verdict::ok);
        EXPECT_EQ(texts(messages[0]), c.fields);
    }
}

}  // namespace
