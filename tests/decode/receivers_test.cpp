// The session with the line receiver beside the tool, on one line that carries calls of every
// kind with their line events: what the tool finds is what it finds alone, message for message,
// at the same times and in the same order; what only the line receiver hears comes out beside
// it; the line receiver alone drops the tool's caller IDs and keeps its keys.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "decode/finding_objects.h"
#include "decode/session.h"
#include "scratch.h"
#include "testkit/fsk_signals.h"
#include "testkit/line_signals.h"
#include "testkit/programme_signals.h"
#include "testkit/spandsp_line_caller_id.h"

namespace vornak_decode {
namespace {

using test::adsi_form;

class kept_objects final : public object_report {
public:
    explicit kept_objects(receiver_choice receivers) : object_report("", receivers) {}
    std::vector<json_object> objects;

private:
    void object(int, const std::string&, const json_object& o) override { objects.push_back(o); }
};

// The line, with its events in seconds.
struct line_audio {
    test::line_builder audio;
    std::vector<timed_event> events;

    double now() const { return static_cast<double>(audio.now()) / 8000; }
    void event(uint32_t code) { events.push_back(event_at(now(), code)); }
    void pcm(const std::vector<int16_t>& samples) { audio.samples(samples); }
};

std::vector<uint8_t> mdmf(const std::string& number) {
    return test::mdmf_message("03140926", number, "JORDAN EXAMPLE");
}

// Calls on hook after a ring: Bell 202 and V.23 at two levels, one with a byte turned, some with
// an echo that troubles the tool's demodulator, one after a dual-tone alert, Japan's, DTMF caller
// IDs of both forms; then off hook a call waiting with its alert and the terminal's key, and
// speech with keys. Each call ends with the line reset.
line_audio every_kind_of_call() {
    line_audio l;
    // A ring of 250 ms is a ring pulse alert as well.
    const auto ring_then = [&](const std::vector<int16_t>& call, double ring_ms = 400) {
        l.audio.silence(200);
        l.event(4);  // ringing
        l.audio.silence(ring_ms);
        l.event(7);  // ring cancelled
        l.audio.silence(600);
        l.pcm(call);
        l.audio.silence(700);
        l.event(3);  // line reset
    };
    int n = 0;
    for (const adsi_form form : {adsi_form::bell202, adsi_form::v23}) {
        for (const float level : {-12.0F, -32.0F}) {
            const std::vector<uint8_t> body =
                test::mdmf_body(form, "03140926", "20155501" + std::to_string(10 + n++), "A B");
            ring_then(test::adsi_transmit(form, body, level).samples);
        }
        const test::adsi_transmission call =
            test::adsi_transmit(form, test::mdmf_body(form, "03140926", "2015550123", "X"), -20);
        for (const int delay_ms : {12, 25, 40}) {
            ring_then(test::with_echo(call.samples, delay_ms * 8, -6));
        }
    }
    std::vector<uint8_t> turned = mdmf("2015550123");
    turned[14] ^= 0x04;
    test::fsk_tone_plan bell = test::tone_plan(test::cid_standard::bell202);
    bell.level_dbm0 = -15;
    ring_then(test::fsk_signal(bell, test::caller_id_bits(turned)));
    l.audio.silence(300);
    l.audio.dual_tone(100, -18, -18).silence(150);
    l.pcm(test::fsk_signal(bell, test::caller_id_bits(mdmf("2015550199"))));
    l.audio.silence(500);
    ring_then(
        test::adsi_transmit(adsi_form::japan, test::japan_body("0312345678", "0310"), -15).samples,
        250);
    // DTMF caller IDs before the first ring.
    l.audio.silence(7000);
    for (const char k : std::string("A4670123456C")) {
        l.audio.key(k, 70, -10).silence(70);
    }
    l.audio.silence(300);
    l.event(4);
    l.audio.silence(7000);
    l.event(3);
    l.audio.silence(7000);
    for (const char k : std::string("0123456789#")) {
        l.audio.key(k, 70, -10).silence(70);
    }
    l.audio.silence(600);
    l.event(4);
    l.audio.silence(500);
    // Off hook: a call waiting, then speech with keys.
    l.event(5);
    l.audio.silence(300).tone(test::sas_hz, 300, -16).silence(40);
    l.audio.dual_tone(80, -22, -20).silence(50).key('D', 60, -8).silence(150);
    test::fsk_tone_plan v23 = test::tone_plan(test::cid_standard::v23);
    v23.level_dbm0 = -18;
    l.pcm(test::fsk_signal(v23, test::caller_id_bits(mdmf("2015550177"), 0, 70)));
    l.audio.silence(500);
    l.pcm(test::speech_programme(6, 11));
    l.pcm(test::keys_programme(4, 12));
    l.event(3);
    l.audio.silence(500);
    l.audio.noise_over_all(-58, 5);
    return l;
}

std::vector<json_object> decode_line(const std::vector<int16_t>& pcm,
                                     const std::vector<timed_event>& events,
                                     receiver_choice receivers) {
    decode_request request;
    request.events = events;
    sort_events(request.events);
    request.receivers = receivers;
    kept_objects kept(receivers);
    EXPECT_TRUE(decode_input(memory_audio{pcm}, request, kept));
    std::string lines;
    for (const json_object& o : kept.objects) {
        lines += json_line(o);
    }
    EXPECT_EQ(kivo_decode::test::schema_faults(lines), "");
    return kept.objects;
}

// What an object is, for what the line receiver alone finds: "alert dual_tone on hook",
// "caller_id japanese line", "acknowledgement D".
std::string kind_of(const json_object& o) {
    const std::string type = o["type"];
    if (type == "alert") {
        return "alert " + o["signal"].get<std::string>() +
               (o["off_hook"] ? " off hook" : " on hook");
    }
    if (type == "acknowledgement") {
        return "acknowledgement " + o["key"].get<std::string>();
    }
    if (type == "caller_id") {
        std::string kind = "caller_id " + o["layout"].get<std::string>() + " " +
                           o.value("source", "tool") + " " + o["verdict"].get<std::string>();
        if (o.contains("form")) {
            kind += " " + o["form"].get<std::string>();
        }
        if (o.contains("reception") && o["reception"]["off_hook"]) {
            kind += " off hook";
        }
        return kind;
    }
    return type;
}

TEST(Receivers, TheToolsFindingsAreTheSameWithTheLineReceiverBesideIt) {
    const line_audio l = every_kind_of_call();
    const std::vector<int16_t> pcm = l.audio.pcm();
    const std::vector<json_object> alone = decode_line(pcm, l.events, receiver_choice::tool);
    const std::vector<json_object> both = decode_line(pcm, l.events, receiver_choice::both);
    ASSERT_EQ(alone.front()["minor_version"], 1);
    ASSERT_EQ(both.front()["minor_version"], 2);
    // Between the schema object and the summary, whose count of caller IDs is the merged one.
    std::vector<json_object> expected(alone.begin() + 1, alone.end() - 1);
    const std::vector<json_object> tools = kivo_decode::test::tool_findings(
        std::vector<json_object>(both.begin() + 1, both.end() - 1));
    ASSERT_EQ(tools.size(), expected.size());
    for (size_t i = 0; i < tools.size(); ++i) {
        EXPECT_EQ(tools[i], expected[i]) << "finding " << i;
    }

    // Each message once: the tool's caller IDs all there, the rest the line receiver's alone.
    std::multiset<std::string> found;
    size_t both_found = 0;
    size_t line_stands = 0;
    for (const json_object& o : both) {
        found.insert(kind_of(o));
        both_found += o.value("source", "") == "both" ? 1 : 0;
        line_stands += o.value("source", "") == "line" && o.contains("other") ? 1 : 0;
    }
    EXPECT_GE(both_found, 6u);
    for (const std::string kind :
         {"alert dual_tone on hook", "alert subscriber_alerting off hook",
          "alert dual_tone off hook", "acknowledgement D", "alert ring_pulse on hook",
          "caller_id japanese line ok", "caller_id dtmf line ok number_then_hash",
          "caller_id MDMF line ok off hook", "caller_id dtmf both ok start_key"}) {
        EXPECT_EQ(found.count(kind), 1u) << kind;
    }
    // Where the echo turns the tool's reading, the line receiver's passes and stands.
    EXPECT_GE(line_stands, 1u);
}

TEST(Receivers, TheLineReceiverAloneKeepsTheToolsKeysAndDropsItsCallerIds) {
    const line_audio l = every_kind_of_call();
    const std::vector<int16_t> pcm = l.audio.pcm();
    const std::vector<json_object> alone = decode_line(pcm, l.events, receiver_choice::tool);
    const std::vector<json_object> line = decode_line(pcm, l.events, receiver_choice::line);
    const auto of = [](const std::vector<json_object>& objects,
                       const std::set<std::string>& types) {
        std::vector<json_object> out;
        for (const json_object& o : objects) {
            if (types.contains(o["type"])) {
                out.push_back(o);
            }
        }
        return out;
    };
    EXPECT_EQ(of(line, {"event", "key", "keys"}), of(alone, {"event", "key", "keys"}));
    EXPECT_TRUE(of(line, {"carrier"}).empty());
    for (const json_object& o : of(line, {"caller_id", "stray", "alert", "acknowledgement"})) {
        EXPECT_EQ(o["source"], "line") << o.dump();
        EXPECT_FALSE(o.contains("other")) << o.dump();
    }
    EXPECT_GT(of(line, {"caller_id"}).size(), of(alone, {"caller_id"}).size());
}

}  // namespace
}  // namespace vornak_decode
