// FSK caller IDs on the line through the tool into the receiver: calls from our own generator
// and from spandsp's transmitter (where spandsp is built), in both systems and both layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cid/tool_host.h"
#include "testkit/fsk_signals.h"
#include "testkit/spandsp_caller_id.h"

namespace {

std::vector<std::string> texts(const vornak_cid::fsk_message& m) {
    std::vector<std::string> out;
    for (const vornak_cid::field& f : m.fields) {
        out.push_back(f.text);
    }
    return out;
}

TEST(FskCallerId, OurGeneratorsCallsInBothLayouts) {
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

TEST(FskCallerId, BothSystemsAndLayoutsFromSpandspsTransmitter) {
    skip_without_spandsp();
    using test::cid_standard;
    struct Case {
        cid_standard standard;
        bool mdmf;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {cid_standard::bell202, false, {"14 March 09:26", "2015550123"}},
        {cid_standard::bell202, true, {"14 March 09:26", "2015550123", "JORDAN EXAMPLE"}},
        {cid_standard::v23, false, {"14 March 09:26", "2015550123"}},
        {cid_standard::v23, true, {"14 March 09:26", "2015550123", "JORDAN EXAMPLE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(test::standard_name(c.standard)) + (c.mdmf ? " MDMF" : " SDMF"));
        const std::vector<uint8_t> body =
            c.mdmf ? test::spandsp_mdmf_body(c.standard, "03140926", "2015550123", "JORDAN EXAMPLE")
                   : test::spandsp_sdmf_body("03140926", "2015550123");
        cid_test::tool_host host;
        host.event(4);
        host.feed(test::on_line(test::adsi_signal(c.standard, body, -13), -13, 30, 7));
        const auto messages = cid_test::fsk_of(host.finish());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].outcome, vornak_cid::verdict::ok);
        EXPECT_EQ(messages[0].layout,
                  c.mdmf ? vornak_cid::fsk_layout::mdmf : vornak_cid::fsk_layout::sdmf);
        EXPECT_EQ(texts(messages[0]), c.fields);
    }
}

}  // namespace
