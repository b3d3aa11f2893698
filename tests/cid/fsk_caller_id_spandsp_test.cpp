// Calls from spandsp's caller-ID transmitter, both systems and both layouts, through the tool
// into the receiver: the messages and their fields as they were sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cid/tool_host.h"
#include "support/spandsp_caller_id.h"

namespace {

TEST(FskCallerIdSpandsp, BothSystemsAndLayoutsFromSpandspsTransmitter) {
    using test::cid_standard;
    struct Case {
        cid_standard standard;
        bool mdmf;
        std::vector<std::string> fields;
    };
    // The transmitter is given 03140926, which is month, day, hour and minute, and the receiver
    // turns it into 14 March 09:26. Only the MDMF body carries a name, hence the third field
    // there.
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
        // The ring event comes before the audio, since this caller ID follows the first ring.
        host.event(4);
        host.feed(test::on_line(test::adsi_signal(c.standard, body, -13), -13, 30, 7));
        const auto messages = cid_test::fsk_of(host.finish());
        // This must hold before messages[0] is read; a second message from the same audio would
        // fail it too.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].outcome, vornak_cid::verdict::ok);
        // The layout is checked apart from the texts, since a date and a number alone would not
        // show which of the two was decoded.
        EXPECT_EQ(messages[0].layout,
                  c.mdmf ? vornak_cid::fsk_layout::mdmf : vornak_cid::fsk_layout::sdmf);
        std::vector<std::string> texts;
        for (const vornak_cid::field& f : messages[0].fields) {
            texts.push_back(f.text);
        }
        EXPECT_EQ(texts, c.fields);
    }
}

}  // namespace
