// kivo-decode publishing to a real mosquitto broker: every finding on its topic in order, a broker
// that is away or comes late, credentials that are used and never shown, and TLS.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "mqtt_broker.h"
#include "scratch.h"

namespace kivo_decode {
namespace {

using nlohmann::json;
using test::eventually;
using test::lines_of;
using test::mqtt_broker;
using test::mqtt_subscriber;
using test::run_program;
using test::run_result;
using test::scratch_dir;
using messages = std::vector<std::pair<std::string, std::string>>;

const std::string sample = std::string(SAMPLES_DIR) + "/incoming-call.wav";
const std::string sample_events = std::string(SAMPLES_DIR) + "/incoming-call.events";

// What the subscriber must receive for these JSON Lines under this prefix: each object on
// PREFIX/FILE/LINE/TYPE, or PREFIX/FILE/TYPE when it belongs to no line (channel).
messages expected_messages(const std::string& out, const std::string& prefix,
                           const std::string& file = "incoming-call.wav") {
    EXPECT_EQ(test::schema_faults(out), "");
    messages expected;
    for (const std::string& line : lines_of(out)) {
        const json o = json::parse(line);
        const std::string type = o["type"];
        const std::string channel =
            o.contains("channel") ? std::to_string(o["channel"].get<int>()) + "/" : "";
        expected.emplace_back(prefix + "/" + file + "/" + channel + type, line);
    }
    return expected;
}

bool receives(mqtt_subscriber& subscriber, size_t count, double seconds = 15.0) {
    return eventually([&] { return subscriber.received().size() >= count; }, seconds);
}

TEST(KivoDecodeMqtt, SubscriberGetsEveryFindingInOrder) {
    mqtt_broker broker;
    mqtt_subscriber subscriber(broker.port(), "calls/#");
    ASSERT_TRUE(subscriber.wait_subscribed());
    const run_result r = run_program(
        KIVO_DECODE, {"--json", "--mqtt", broker.url("calls"), "--events", sample_events, sample});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const messages expected = expected_messages(r.out, "calls");
    ASSERT_EQ(expected.size(), 14u);
    ASSERT_TRUE(receives(subscriber, expected.size()));
    EXPECT_EQ(subscriber.received(), expected);
    EXPECT_EQ(subscriber.lowest_qos(), 1);  // published at QoS 1, subscribed at QoS 1
}

// The line receiver's alert goes to a topic of its type like every finding.
TEST(KivoDecodeMqtt, AnAlertHasATopicOfItsType) {
    const scratch_dir dir;
    const std::string wav = dir.path("alert.wav");
    ASSERT_EQ(run_program(CALL_SYNTH, {"--alert", wav}).status, 0);
    mqtt_broker broker;
    mqtt_subscriber subscriber(broker.port(), "calls/#");
    ASSERT_TRUE(subscriber.wait_subscribed());
    const run_result r = run_program(KIVO_DECODE, {"--json", "--mqtt", broker.url("calls"), wav});
    EXPECT_EQ(r.status, 0) << r.err;
    const messages expected = expected_messages(r.out, "calls", "alert.wav");
    ASSERT_TRUE(receives(subscriber, expected.size()));
    EXPECT_EQ(subscriber.received(), expected);
    EXPECT_EQ(std::count_if(expected.begin(), expected.end(),
                            [](const auto& m) { return m.first == "calls/alert.wav/1/alert"; }),
              1);
}

TEST(KivoDecodeMqtt, BrokerAwayIsWarnedOnceAndTheFindingsStillPrinted) {
    const int port = test::free_port();
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(port) + "/calls";
    const run_result r = run_program(
        KIVO_DECODE, {"--mqtt", url, "--mqtt-wait", "1", "--events", sample_events, sample});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("keys       1234#"), std::string::npos) << r.out;
    EXPECT_EQ(lines_of(r.err),
              (std::vector<std::string>{
                  "kivo-decode: MQTT: cannot reach the broker at " + url +
                      " (Connection refused); findings are kept for it and the connection is tried "
                      "again",
                  "kivo-decode: MQTT: 14 findings were not delivered"}));
}

TEST(KivoDecodeMqtt, BrokerThatComesBackGetsWhatWasKept) {
    mqtt_broker broker;
    mqtt_subscriber subscriber(broker.port(), "calls/#");
    ASSERT_TRUE(subscriber.wait_subscribed());
    broker.stop();  // the subscriber's session stays on the broker's disk
    test::child_program decoder(
        KIVO_DECODE, {"--json", "--mqtt", broker.url("calls"), "--events", sample_events, sample});
    ASSERT_TRUE(
        eventually([&] { return decoder.errors().find("cannot reach") != std::string::npos; }));
    broker.start();
    const run_result r = decoder.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> warnings = lines_of(r.err);
    ASSERT_EQ(warnings.size(), 2u) << r.err;
    EXPECT_EQ(warnings[1], "kivo-decode: MQTT: connected to the broker at " + broker.url("calls") +
                               "; sending the 14 findings kept for it");
    const messages expected = expected_messages(r.out, "calls");
    ASSERT_TRUE(receives(subscriber, expected.size()));
    EXPECT_EQ(subscriber.received(), expected);
}

// The bundled call as 16-bit little-endian samples, for a stream.
std::vector<char> sample_stream() {
    SF_INFO info{};
    SNDFILE* file = sf_open(sample.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<int16_t> samples(static_cast<size_t>(info.frames));
    EXPECT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    std::vector<char> bytes;
    for (const int16_t v : samples) {
        bytes.push_back(static_cast<char>(v & 0xff));
        bytes.push_back(static_cast<char>((v >> 8) & 0xff));
    }
    return bytes;
}

// QoS 1 delivers at least once: a message sent again after a reconnection may come twice.
messages without_repeats(const messages& received) {
    messages once;
    for (const auto& m : received) {
        if (std::find(once.begin(), once.end(), m) == once.end()) {
            once.push_back(m);
        }
    }
    return once;
}

// The broker goes away in the middle of a live stream and comes back: a warning when it goes
// and one when it is back, and everything printed reaches the subscriber, what came before, what
// was kept while it was away and what was found after it came back, in order.
TEST(KivoDecodeMqtt, BrokerStoppedMidStreamAndRestartedGetsEveryFinding) {
    const std::vector<char> audio = sample_stream();
    const size_t caller_id_over = 2 * 8000 * 25 / 10;  // 2.5 s
    const size_t two_keys_in = 2 * 8000 * 38 / 10;     // 3.8 s: off hook, keys 1 and 2
    ASSERT_GT(audio.size(), two_keys_in);
    mqtt_broker broker;
    mqtt_subscriber subscriber(broker.port(), "live/#");
    ASSERT_TRUE(subscriber.wait_subscribed());
    test::child_program decoder(KIVO_DECODE, {"--json", "--mqtt", broker.url("live"), "--events",
                                              sample_events, "--raw", "-"});

    decoder.write(audio.data(), caller_id_over);
    ASSERT_TRUE(decoder.wait_for_output("caller_id", 20)) << decoder.output();
    ASSERT_TRUE(receives(subscriber, lines_of(decoder.output()).size()));
    broker.stop();
    ASSERT_TRUE(
        eventually([&] { return decoder.errors().find("cannot reach") != std::string::npos; }));

    decoder.write(audio.data() + caller_id_over, two_keys_in - caller_id_over);
    ASSERT_TRUE(decoder.wait_for_output(R"("key":"2")", 20)) << decoder.output();
    broker.start();
    ASSERT_TRUE(eventually(
        [&] { return decoder.errors().find("connected to the broker") != std::string::npos; }, 40));

    decoder.write(audio.data() + two_keys_in, audio.size() - two_keys_in);
    const run_result r = decoder.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> warnings = lines_of(r.err);
    ASSERT_EQ(warnings.size(), 2u) << r.err;
    EXPECT_TRUE(warnings[0].starts_with("kivo-decode: MQTT: cannot reach the broker at " +
                                        broker.url("live") + " ("))
        << warnings[0];
    EXPECT_TRUE(std::regex_match(
        warnings[1],
        std::regex("kivo-decode: MQTT: connected to the broker at " + broker.url("live") +
                   "; sending the [1-9][0-9]* findings kept for it")))
        << warnings[1];
    const messages expected = expected_messages(r.out, "live", "-");
    ASSERT_EQ(expected.back().first, "live/-/summary");
    ASSERT_TRUE(receives(subscriber, expected.size(), 20));
    EXPECT_EQ(without_repeats(subscriber.received()), expected);
}

TEST(KivoDecodeMqtt, PasswordFromEnvironmentOrFileIsUsedAndNeverShown) {
    const std::string password = "c0rrect-h0rse";
    scratch_dir dir;
    const std::string users = dir.path("users");
    ASSERT_EQ(
        run_program("/usr/bin/mosquitto_passwd", {"-b", "-c", users, "alice", password}).status, 0);
    std::ofstream(dir.path("password")) << password << "\n";
    std::ofstream(dir.path("wrong")) << "wrong-battery\n";
    mqtt_broker broker({"allow_anonymous true", "password_file " + users});
    const std::string url = "mqtt://alice@127.0.0.1:" + std::to_string(broker.port()) + "/calls";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        bool delivered;
    };
    const std::vector<Case> cases{
        {"environment", {}, {"KIVO_MQTT_PASSWORD=" + password}, true},
        {"file", {"--mqtt-password-file", dir.path("password")}, {}, true},
        {"file before environment",
         {"--mqtt-password-file", dir.path("password")},
         {"KIVO_MQTT_PASSWORD=wrong-battery"},
         true},
        {"wrong password", {"--mqtt-password-file", dir.path("wrong")}, {}, false},
        {"no password", {}, {}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--json", "--mqtt", url, "--mqtt-wait", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(sample);
        test::child_program decoder(KIVO_DECODE, args, c.env);
        const run_result r = decoder.wait();
        EXPECT_EQ(r.status, c.delivered ? 0 : 1) << c.what << ": " << r.err;
        if (!c.delivered) {
            EXPECT_NE(
                r.err.find("the broker refused the connection: Connection Refused: not authorised"),
                std::string::npos)
                << c.what << ": " << r.err;
        }
        for (const std::string& secret : {password, std::string("wrong-battery")}) {
            EXPECT_EQ((r.out + r.err).find(secret), std::string::npos) << c.what;
        }
    }
    std::ifstream log(broker.path("broker.log"));
    const std::string logged((std::istreambuf_iterator<char>(log)),
                             std::istreambuf_iterator<char>());
    EXPECT_EQ(logged.find(password), std::string::npos);
}

TEST(KivoDecodeMqtt, TlsWithTheCaGivenAndRefusedWithout) {
    scratch_dir dir;
    const test::tls_files tls = test::make_tls_files(dir);
    const int tls_port = test::free_port();
    mqtt_broker broker({"allow_anonymous true",
                        "listener " + std::to_string(tls_port) + " 127.0.0.1", "cafile " + tls.ca,
                        "certfile " + tls.certificate, "keyfile " + tls.key});
    mqtt_subscriber subscriber(broker.port(), "secure/#");
    ASSERT_TRUE(subscriber.wait_subscribed());
    const std::string url = "mqtts://localhost:" + std::to_string(tls_port) + "/secure";

    const run_result trusted =
        run_program(KIVO_DECODE, {"--json", "--mqtt", url, "--mqtt-cafile", tls.ca, sample});
    EXPECT_EQ(trusted.status, 0) << trusted.err;
    const messages expected = expected_messages(trusted.out, "secure");
    ASSERT_TRUE(receives(subscriber, expected.size()));
    EXPECT_EQ(subscriber.received(), expected);

    const run_result unknown_ca =
        run_program(KIVO_DECODE, {"--mqtt", url, "--mqtt-wait", "1", sample});
    EXPECT_EQ(unknown_ca.status, 1);
    EXPECT_NE(unknown_ca.err.find("certificate verify failed"), std::string::npos)
        << unknown_ca.err;
}

TEST(KivoDecodeMqtt, UnusableSettingsAreUsageErrors) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"--mqtt", "mqtt://alice:hunter2@127.0.0.1/x"}, "holds a password"},
        {{"--mqtt", "ftp://127.0.0.1/x"}, "must start with mqtt://"},
        {{"--mqtt", "mqtts://127.0.0.1/x", "--mqtt-cafile", "/nonexistent/ca.pem"},
         "cannot read the CA file /nonexistent/ca.pem"},
        {{"--mqtt", "mqtt://127.0.0.1/x", "--mqtt-password-file", "/nonexistent/pw"},
         "cannot read the MQTT password from /nonexistent/pw"},
        {{"--mqtt", "mqtt://127.0.0.1/x", "--mqtt-password-file", "/dev/null"},
         "cannot read the MQTT password"},
        {{"--mqtt", "mqtt://127.0.0.1/x", "--mqtt-password-file", "/dev/zero"},
         "longer than 4096 bytes: not a password"},
        {{"--mqtt-wait", "3"}, "need --mqtt"},
    };
    for (const auto& [options, reason] : cases) {
        std::vector<std::string> args = options;
        args.push_back(sample);
        const run_result r = run_program(KIVO_DECODE, args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
    }
    // A password with no user to go with it.
    const run_result r = test::child_program(KIVO_DECODE, {"--mqtt", "mqtt://127.0.0.1/x", sample},
                                             {"KIVO_MQTT_PASSWORD=hunter2"})
                             .wait();
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("needs a user"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kivo_decode
