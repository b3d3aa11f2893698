// Caller ID through the built module as a host sees it: spandsp-made messages of both standards,
// quiet and loud, with and without white noise, fed in 20 ms frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "testkit/frames.h"
#include "testkit/fsk_signals.h"
#include "testkit/recording_sink.h"
#include "testkit/spandsp_caller_id.h"

namespace {

using test::cid_standard;
using test::sink_call;
using test::sink_op;

struct message_case {
    cid_standard standard;
    const char* name;
    std::vector<uint8_t> body;      // as spandsp's transmitter takes it
    std::vector<uint8_t> expected;  // built independently, with its checksum
};

std::vector<message_case> message_cases() {
    return {
        {cid_standard::bell202, "Bell 202 SDMF", test::spandsp_sdmf_body("12312359", "8005550199"),
         test::sdmf_message("12312359", "8005550199")},
        {cid_standard::bell202, "Bell 202 MDMF",
         test::spandsp_mdmf_body(cid_standard::bell202, "01020304", "5551234567", "DOE JOHN"),
         test::mdmf_message("01020304", "5551234567", "DOE JOHN")},
        {cid_standard::v23, "V.23 MDMF",
         test::spandsp_mdmf_body(cid_standard::v23, "07041530", "01189998819991197253",
                                 "MARIE-CLAIRE DUPONT"),
         test::mdmf_message("07041530", "01189998819991197253", "MARIE-CLAIRE DUPONT")},
    };
}

std::vector<sink_call> carrier_then(const std::vector<uint8_t>& bytes) {
    std::vector<sink_call> calls{{sink_op::on_cid_carrier, 0}};
    for (uint8_t b : bytes) {
        calls.push_back({sink_op::on_cid_byte, b});
    }
    return calls;
}

// The caller-ID calls the sink received, in order (DTMF findings are another component's).
std::vector<sink_call> caller_id_calls(const test::recording_sink& sink) {
    std::vector<sink_call> calls;
    for (const sink_call& c : sink.calls) {
        if (c.op == sink_op::on_cid_carrier || c.op == sink_op::on_cid_byte) {
            calls.push_back(c);
        }
    }
    return calls;
}

class HostCallerId : public ::testing::Test {
protected:
    void SetUp() override {
        skip_without_spandsp();
        ASSERT_TRUE(host::built_module().loaded()) << host::built_module().error();
        tool = host::built_module().create(&sink, 0);
        ASSERT_NE(tool, nullptr);
        tool->handle_event(1);  // plugged in
        tool->handle_event(4);  // ringing: caller ID follows the first ring
        sink.calls.clear();
    }
    void TearDown() override {
        if (tool != nullptr) {
            tool->release();
        }
    }
    test::recording_sink sink;
    IKivoTool* tool = nullptr;
};

// Every message arrives whole and exact at the sink, after one carrier notice, from -4 to
// -40 dBm0 and with white noise down to 20 dB below the signal.
TEST_F(HostCallerId, SpandspMessagesArriveExactly) {
    const float levels[] = {-4, -8, -12, -17, -22, -28, -34, -40};
    const std::optional<float> snrs[] = {std::nullopt, 30.f, 25.f, 20.f};
    int seed = 1;
    for (const message_case& m : message_cases()) {
        ASSERT_EQ(test::with_checksum(m.body), m.expected) << m.name;
        for (float level : levels) {
            const std::vector<int16_t> burst = test::adsi_signal(m.standard, m.body, level);
            for (const std::optional<float>& snr : snrs) {
                for (int repeat = 0; repeat < (snr ? 2 : 1); ++repeat) {
                    // Each message follows a ring, as on a line; the ring also closes a
                    // message that the silence could not end.
                    tool->handle_event(4);
                    sink.calls.clear();
                    test::feed(*tool, test::on_line(burst, level, snr, seed++));
                    EXPECT_EQ(caller_id_calls(sink), carrier_then(m.expected))
                        << m.name << " at " << level << " dBm0, "
                        << (snr ? std::to_string(*snr) + " dB SNR" : "no noise");
                }
            }
        }
    }
}

// The message ends on the silence after it, so the next one is decoded on its own, without a
// line event in between.
TEST_F(HostCallerId, MessagesInARowEachArrive) {
    const std::vector<message_case> cases = message_cases();
    std::vector<sink_call> expected;
    for (const message_case& m : cases) {
        test::feed(*tool,
                   test::on_line(test::adsi_signal(m.standard, m.body, -15), -15, std::nullopt, 1));
        const std::vector<sink_call> calls = carrier_then(m.expected);
        expected.insert(expected.end(), calls.begin(), calls.end());
    }
    EXPECT_EQ(caller_id_calls(sink), expected);
}

}  // namespace
