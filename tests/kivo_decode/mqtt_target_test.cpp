// Where findings are published: the broker and prefix from the URL (and the URLs refused, with
// reasons that never repeat a secret), and topic levels made from file names.
#include "mqtt/mqtt_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo_decode {
namespace {

TEST(MqttTarget, UrlGivesBrokerUserAndPrefix) {
    struct Case {
        std::string url;
        bool tls;
        std::string host;
        int port;
        std::string user;
        std::string prefix;
    };
    const std::vector<Case> cases{
        {"mqtt://broker", false, "broker", 1883, "", "kivo-decode"},
        {"mqtt://broker/", false, "broker", 1883, "", "kivo-decode"},
        {"mqtts://broker.example:8884/home/phone", true, "broker.example", 8884, "", "home/phone"},
        {"mqtts://broker/lines/", true, "broker", 8883, "", "lines"},
        {"mqtt://alice@10.0.0.2:1900/x", false, "10.0.0.2", 1900, "alice", "x"},
        {"mqtt://a%40b@[::1]/x%20y", false, "::1", 1883, "a@b", "x y"},
        {"MQTT://Broker/p", false, "Broker", 1883, "", "p"},
    };
    for (const Case& c : cases) {
        const mqtt_target t = parse_mqtt_url(c.url);
        EXPECT_EQ(t.tls, c.tls) << c.url;
        EXPECT_EQ(t.host, c.host) << c.url;
        EXPECT_EQ(t.port, c.port) << c.url;
        EXPECT_EQ(t.user, c.user) << c.url;
        EXPECT_EQ(t.prefix, c.prefix) << c.url;
    }
    EXPECT_EQ(parse_mqtt_url("mqtt://bob@[::1]:1900/a/b").shown(), "mqtt://[::1]:1900/a/b");
}

TEST(MqttTarget, UnusableUrlsAreRefusedWithoutRepeatingThem) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"http://broker/x", "must start with mqtt:// or mqtts://"},
        {"broker:1883", "mqtt://"},
        {"mqtt://alice:s3cret-pw@broker/x", "holds a password"},
        {"mqtt://:s3cret-pw@broker/x", "holds a password"},
        {"mqtt://broker:0/x", "port"},
        {"mqtt://broker:65536/x", "not of the form"},
        {"mqtt://broker/a/+/b", "prefix"},
        {"mqtt://broker/a/#", "prefix"},
        {"mqtt://broker/a//b", "prefix"},
        {"mqtt://broker/a%00b", "prefix"},
        {"mqtt://broker/a%01b", "prefix"},
        {"mqtt://broker/x?s3cret-pw", "no query"},
        {"mqtt:///x", "not of the form"},
        {"mqtt:/x", "not of the form"},
        {"mqtt://", "not of the form"},
    };
    for (const auto& [url, reason] : cases) {
        try {
            parse_mqtt_url(url);
            ADD_FAILURE() << url << " was taken";
        } catch (const mqtt_url_error& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(reason), std::string::npos) << url << ": " << text;
            EXPECT_EQ(text.find("s3cret"), std::string::npos) << url << ": " << text;
        }
    }
}

TEST(MqttTarget, TopicsByFileLineAndType) {
    const mqtt_target t = parse_mqtt_url("mqtt://broker/home/phone");
    EXPECT_EQ(t.topic("/calls/2024/line1.wav", 1, "caller_id"), "home/phone/line1.wav/1/caller_id");
    EXPECT_EQ(t.topic("line1.wav", 0, "input"), "home/phone/line1.wav/input");
    EXPECT_EQ(t.topic("-", 2, "key"), "home/phone/-/2/key");
}

TEST(MqttTarget, FileNamesBecomeOneTopicLevel) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"call.wav", "call.wav"},
        {"a+b#c.wav", "a_b_c.wav"},
        {std::string("tab\there\x7f", 9), "tab_here_"},
        {"Grüße.wav", "Grüße.wav"},
        {"bad\xff\xfe.wav", "bad__.wav"},
        {"", "_"},
    };
    for (const auto& [name, level] : cases) {
        EXPECT_EQ(topic_level(name), level) << name;
    }
}

}  // namespace
}  // namespace kivo_decode
