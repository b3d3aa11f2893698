// The line receiver on calls from spandsp's transmitter, every form it has: Bell 202, V.23 and
// Japan's FSK, DTMF, its alerting tone; at the levels lines carry, under noise, echo, clipping
// and speed offsets. The receiver must give back exactly what spandsp put on the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cid/line_listener.h"
#include "testkit/samplerate_speed.h"
#include "testkit/spandsp_caller_id.h"
#include "testkit/spandsp_line_caller_id.h"

namespace {

using namespace vornak_cid;
using cid_test::all_of;
using cid_test::listen;
using test::adsi_form;

// Calls are synthesised by spandsp, padded with silence, in some tests damaged, and run through
// the line receiver; what comes back is compared with what was sent. For FSK, body_for supplies
// the message, adsi_transmit returns both samples and sent bytes, and first_message flattens the
// receiver's variant results into one decoded. The DTMF and alerting tone tests pick their results
// by type with all_of instead. Positions count from the start of the padded line at 8000 samples a
// second, so lead_in is also where a signal is expected to begin.
constexpr int lead_in = 800;  // 100 ms of silence before the call
// 200 ms of silence after the call. The DTMF form test uses a longer one, because its ringing
// event comes 300 ms after the keys.
constexpr int tail = 1600;

// The variant changes the last five digits, so repeated runs don't all send the same bits: 0 gives
// 2015550123, 1 gives 2015558042, 2 gives 2015565961. The substr keeps the number at ten digits
// even once the sum reaches six, from variant 7 on.
std::vector<uint8_t> body_for(adsi_form form, int variant = 0) {
    const std::string number = "20155" + std::to_string(50123 + 7919 * variant).substr(0, 5);
    if (form == adsi_form::japan) {
        // Replaces the first two digits, so 2015550123 becomes 0315550123, still ten digits.
        return test::japan_body("03" + number.substr(2), "0310");
    }
    return test::mdmf_body(form, "03140926", number, "JORDAN EXAMPLE");
}

// The defaults stand for "nothing found": an incomplete outcome, no bytes and positions of -1,
// which fail the tests' expectations without a separate check that a message came.
struct decoded {
    std::vector<uint8_t> bytes;
    verdict outcome = verdict::incomplete;
    fsk_reception reception;
    int64_t first = -1;
    int64_t last = -1;
};

// The first FSK or Japanese message the receiver found.
decoded first_message(const std::vector<line_result>& results) {
    // Results of other kinds are skipped, and anything after the first match is not looked at, so
    // a second, spurious message would go unnoticed here.
    for (const line_result& r : results) {
        if (const auto* f = std::get_if<line_fsk_message>(&r.what)) {
            return {f->message.bytes, f->message.outcome, f->reception, r.first_sample,
                    r.last_sample};
        }
        if (const auto* j = std::get_if<line_japanese_message>(&r.what)) {
            return {j->message.bytes, j->message.outcome, j->reception, r.first_sample,
                    r.last_sample};
        }
    }
    return {};
}

// Beyond the bytes, this checks how the receiver describes the signal: modem, seizure, character
// format, stop bits and position. Japan's form is expected to be reported as V.23 and told apart
// by its seven data bits with parity, four stop bits and missing seizure.
TEST(LineReceiverSpandsp, EveryFskFormAtEveryLevel) {
    for (const adsi_form form : {adsi_form::bell202, adsi_form::v23, adsi_form::japan}) {
        for (const float level : {-4.0F, -12.0F, -20.0F, -30.0F, -40.0F}) {
            SCOPED_TRACE(std::string(test::form_name(form)) + " at " + std::to_string(level));
            const test::adsi_transmission call = test::adsi_transmit(form, body_for(form), level);
            const decoded m =
                first_message(listen(test::between_silences(call.samples, lead_in, tail)));
            EXPECT_EQ(m.outcome, verdict::ok);
            EXPECT_EQ(m.bytes, call.sent);
            const bool japan = form == adsi_form::japan;
            EXPECT_EQ(m.reception.modem,
                      form == adsi_form::bell202 ? fsk_modem::bell202 : fsk_modem::v23);
            // Bell 202 and V.23 come with spandsp's 300 bits of seizure, Japan's with marks alone.
            EXPECT_EQ(m.reception.seizure, !japan);
            EXPECT_EQ(m.reception.format, japan ? character_format::seven_data_bits_even_parity
                                                : character_format::eight_data_bits);
            EXPECT_EQ(m.reception.stop_bits, japan ? 4 : 1);
            EXPECT_EQ(m.reception.retries, 0u);
            EXPECT_FALSE(m.reception.off_hook);
            // From where the signal starts (spandsp starts at once) to the end of the last
            // character's first stop bit, before its other stop bits and spandsp's five bits
            // of marks after it.
            EXPECT_NEAR(static_cast<double>(m.first), lead_in, 10);
            // One bit at 1200 bit/s lasts 8000 / 1200, about 6.67 samples. Five marks make 33.3
            // samples; Japan's three further stop bits bring it to 53.3. The tolerance of 12 below
            // is less than two bits, so an end placed two bits off fails.
            const double postamble = (japan ? 5 + 3 : 5) * 8000.0 / 1200;
            EXPECT_NEAR(static_cast<double>(m.last),
                        lead_in + static_cast<double>(call.samples.size()) - postamble, 12);
        }
    }
}

// Where spandsp's receiver, and the tool, lose messages: the line receiver must not.
TEST(LineReceiverSpandsp, NoiseEchoClippingAndSpeed) {
    struct impairment {
        std::string name;
        // A plain function pointer, so the lambdas below can capture nothing: each has its delay,
        // level or speed written into it, and those without noise ignore the seed.
        std::vector<int16_t> (*apply)(const std::vector<int16_t>&, int seed);
    };
    const impairment impairments[] = {
        {"noise at 12 dB S/N",
         [](const std::vector<int16_t>& s, int seed) {
             std::vector<int16_t> out = s;
             // The call is sent at -20, so noise at -32 lies 12 dB under it.
             test::add_noise(out, -20.0F - 12.0F, seed);
             return out;
         }},
        {"echo 6 dB down 10 ms",
         [](const std::vector<int16_t>& s, int) { return test::with_echo(s, 80, -6); }},
        {"echo 6 dB down 20 ms",
         [](const std::vector<int16_t>& s, int) { return test::with_echo(s, 160, -6); }},
        {"echo 6 dB down 40 ms",
         [](const std::vector<int16_t>& s, int) { return test::with_echo(s, 320, -6); }},
        {"echo 6 dB down 60 ms",
         [](const std::vector<int16_t>& s, int) { return test::with_echo(s, 480, -6); }},
        {"echo 20 ms at 20 dB S/N",
         [](const std::vector<int16_t>& s, int seed) {
             std::vector<int16_t> out = test::with_echo(s, 160, -6);
             test::add_noise(out, -20.0F - 20.0F, seed);
             return out;
         }},
        {"driven 20 dB over full scale",
         [](const std::vector<int16_t>& s, int) { return test::driven_over_full_scale(s, 20); }},
        {"2 % fast", [](const std::vector<int16_t>& s, int) { return test::at_speed(s, 1.02); }},
        {"2 % slow", [](const std::vector<int16_t>& s, int) { return test::at_speed(s, 0.98); }},
    };
    for (const adsi_form form : {adsi_form::bell202, adsi_form::v23, adsi_form::japan}) {
        for (const impairment& imp : impairments) {
            for (int variant = 0; variant < 3; ++variant) {
                SCOPED_TRACE(std::string(test::form_name(form)) + ", " + imp.name + ", message " +
                             std::to_string(variant));
                const test::adsi_transmission call =
                    test::adsi_transmit(form, body_for(form, variant), -20);
                // The impairment is applied after the padding, so noise also covers the silences
                // and an echo can run on into the tail. The seed is 1 to 3, a different one for
                // each message.
                const std::vector<int16_t> line =
                    imp.apply(test::between_silences(call.samples, lead_in, tail), variant + 1);
                const decoded m = first_message(listen(line));
                EXPECT_EQ(m.outcome, verdict::ok);
                EXPECT_EQ(m.bytes, call.sent);
            }
        }
    }
}

// The marks alone must be enough to find the message, from 55 bits (about 46 ms at 1200 bit/s) to
// 180 (150 ms). The reported start must then be where the marks begin.
TEST(LineReceiverSpandsp, MarksWithoutSeizure) {
    for (const adsi_form form : {adsi_form::bell202, adsi_form::v23}) {
        for (const int marks : {55, 80, 180}) {
            SCOPED_TRACE(std::string(test::form_name(form)) + ", " + std::to_string(marks) +
                         " marks");
            const test::adsi_transmission call =
                test::adsi_transmit(form, body_for(form), -20, {0, marks});
            const decoded m =
                first_message(listen(test::between_silences(call.samples, lead_in, tail)));
            EXPECT_EQ(m.outcome, verdict::ok);
            EXPECT_EQ(m.bytes, call.sent);
            EXPECT_FALSE(m.reception.seizure);
            EXPECT_NEAR(static_cast<double>(m.first), lead_in, 10);
        }
    }
}

TEST(LineReceiverSpandsp, DtmfCallerIdsInBothForms) {
    struct Case {
        // 0 means no start key; the trace text below then builds an empty string in its place.
        char start;
        const char* number;
        char end;
        bool ring_after;  // a ringing event 300 ms after the keys
        dtmf_form form;
        std::vector<std::string> fields;  // of the one caller ID; none: no caller ID at all
    };
    // The last two rows send the same keys and differ only in the ringing: a number ended by a
    // hash with no start key counts as a caller ID only when ringing follows.
    const Case cases[] = {
        {'A', "4512345678", 'C', false, dtmf_form::start_key, {"4512345678"}},
        {'A', "4512345678", '#', true, dtmf_form::start_key, {"4512345678"}},
        {'D', "1", '#', false, dtmf_form::start_key, {"private"}},
        {0, "31201234567", '#', true, dtmf_form::number_then_hash, {"31201234567"}},
        {0, "31201234567", '#', false, dtmf_form::number_then_hash, {}},
    };
    for (const Case& c : cases) {
        for (const float level : {-4.0F, -20.0F, -36.0F}) {
            SCOPED_TRACE(std::string(c.start != 0 ? 1 : 0, c.start) + c.number + c.end + " at " +
                         std::to_string(level) + (c.ring_after ? ", then ringing" : ""));
            const test::adsi_transmission call = test::adsi_transmit(
                adsi_form::dtmf, test::dtmf_body(c.start, c.number, c.end), level);
            // A full second of tail, so that the event 2400 samples after the keys still falls
            // within the line.
            const std::vector<int16_t> line = test::between_silences(call.samples, lead_in, 8000);
            std::vector<cid_test::timed_event> events;
            if (c.ring_after) {
                events.push_back({lead_in + call.samples.size() + 2400, 4});
            }
            const auto ids = all_of<line_dtmf_message>(listen(line, events));
            if (c.fields.empty()) {
                EXPECT_TRUE(ids.empty());
                continue;
            }
            // Must stop the test on failure, since the lines after it index the first element.
            ASSERT_EQ(ids.size(), 1u);
            EXPECT_EQ(ids[0].form, c.form);
            EXPECT_EQ(ids[0].message.keys, std::string(call.sent.begin(), call.sent.end()));
            EXPECT_EQ(ids[0].message.outcome, verdict::ok);
            std::vector<std::string> texts;
            for (const field& f : ids[0].message.fields) {
                texts.push_back(f.text);
            }
            EXPECT_EQ(texts, c.fields);
        }
    }
}

// An echo 6 dB down fills the pauses between the keys: two presses of one key stay two.
TEST(LineReceiverSpandsp, DtmfCallerIdThroughAnEcho) {
    const test::adsi_transmission call =
        test::adsi_transmit(adsi_form::dtmf, test::dtmf_body('A', "2015550123", 'C'), -20);
    for (const int echo_ms : {10, 20, 40, 60}) {
        SCOPED_TRACE(std::to_string(echo_ms) + " ms");
        const std::vector<int16_t> line =
            test::with_echo(test::between_silences(call.samples, lead_in, tail), echo_ms * 8, -6);
        // The number holds 555, so a pause filled by the echo could merge presses, and an echo
        // taken for a press could add one; the exact key string catches both.
        const auto ids = all_of<line_dtmf_message>(listen(line));
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_EQ(ids[0].message.keys, "A2015550123C");
        EXPECT_EQ(ids[0].message.outcome, verdict::ok);
    }
}

// spandsp's alerting tone: the tone (110 ms here), 60 ms of silence, then the marks of the FSK
// that would follow it; the tone ends where the first silence begins.
TEST(LineReceiverSpandsp, SpandspsAlertingToneIsADualToneAlert) {
    const std::vector<int16_t> signal = test::adsi_alert_tone();
    // Measures the tone from the signal itself: the first index from which 80 samples (10 ms) are
    // all zero. A single zero inside the tone is not enough to stop the search. The window is
    // clamped at the end of the signal, and with no silence at all the result would be the whole
    // length.
    size_t on = 0;
    while (on < signal.size() && !std::all_of(signal.begin() + static_cast<std::ptrdiff_t>(on),
                                              signal.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                   on + 80, signal.size())),
                                              [](int16_t v) { return v == 0; })) {
        ++on;
    }
    const std::vector<line_result> results = listen(test::between_silences(signal, lead_in, tail));
    const auto alerts = all_of<alert_signal>(results);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].kind, alert_kind::dual_tone);
    EXPECT_FALSE(alerts[0].off_hook);
    EXPECT_NEAR(static_cast<double>(alerts[0].duration), static_cast<double>(on), 16);
    // The position is in the enclosing line_result, not in the alert, so this reads the first
    // result of any kind; it relies on nothing being reported ahead of the alert.
    EXPECT_NEAR(static_cast<double>(results[0].first_sample), lead_in, 8);
}

}  // namespace
