// Where kivo-decode publishes its findings: the broker and the topics, from a URL of the form
// mqtt://[USER@]HOST[:PORT][/PREFIX] (mqtts:// for TLS; ports 1883 and 8883 by default; PREFIX
// "kivo-decode" when none is given). libcurl parses the URL. A password never comes from the URL:
// one that is there is refused. Each object goes to PREFIX/FILE/LINE/TYPE (FILE the input's
// name without its folders, LINE the line's number) or, when it belongs to no line,
// PREFIX/FILE/TYPE.
#ifndef KIVO_DECODE_MQTT_MQTT_TARGET_H
#define KIVO_DECODE_MQTT_MQTT_TARGET_H

#include <stdexcept>
#include <string>

namespace kivo_decode {

struct mqtt_url_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct mqtt_target {
    bool tls = false;
    std::string host;  // a name or an address, IPv6 without its brackets
    int port = 0;
    std::string user;    // empty for none
    std::string prefix;  // topic levels, no '/' at either end

    // The broker for messages: "mqtt://host:1883/prefix", without the user.
    std::string shown() const;
    // line 0: an object of the input as a whole.
    std::string topic(const std::string& file, int line, const std::string& type) const;
};

// mqtt_url_error with the reason when the URL cannot be used; the text never repeats the URL,
// which may hold a secret.
mqtt_target parse_mqtt_url(const std::string& url);

// A file name made fit to be one topic level: no '/', '+' or '#', no control characters, valid
// UTF-8 (what is not becomes '_'), never empty.
std::string topic_level(const std::string& name);

}  // namespace kivo_decode

#endif
