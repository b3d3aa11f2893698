/*
 * Turns a broker URL into the host, port, user and prefix to publish with, and builds the topics
 * from them. parse_mqtt_url refuses some spellings on the plain text first, then lets libcurl
 * split the URL and checks part by part, throwing mqtt_url_error at the first one it cannot use.
 * topic() joins the prefix, already checked there, with levels cleaned by topic_level, so a slash
 * in a file name cannot add a level.
 */
#include "mqtt/mqtt_target.h"

#include <curl/curl.h>
#include <mosquitto.h>

#include <charconv>
#include <filesystem>
#include <memory>

namespace kivo_decode {
namespace {

constexpr const char* default_prefix = "kivo-decode";

struct url_free {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The part, URL-decoded; empty when the URL has none.
std::string part(CURLU* url, CURLUPart which, unsigned flags = CURLU_URLDECODE) {
    char* text = nullptr;
    // A part that fails to decode comes back empty too, so callers that must tell failure from
    // absence call curl_url_get themselves.
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) {
        return {};
    }
    std::string out = text;
    curl_free(text);
    return out;
}

// Trims the ends only: "/a/b/" gives "a/b" and "///" gives "". Doubled slashes inside stay, for
// parse_mqtt_url to refuse.
std::string strip_slashes(const std::string& path) {
    const auto first = path.find_first_not_of('/');
    if (first == std::string::npos) {
        return {};
    }
    return path.substr(first, path.find_last_not_of('/') - first + 1);
}

}  // namespace

std::string mqtt_target::shown() const {
    const bool v6 = host.find(':') != std::string::npos;
    return std::string(tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + host + "]" : host) + ":" +
           std::to_string(port) + "/" + prefix;
}

std::string mqtt_target::topic(const std::string& file, int line, const std::string& type) const {
    std::string topic = prefix + "/" + topic_level(std::filesystem::path(file).filename().string());
    if (line > 0) {
        // Two appends: GCC 12 at -O3 takes "/" + a temporary string for an overlapping copy
        // (-Wrestrict) and stops the Release build.
        topic += '/';
        topic += std::to_string(line);
    }
    return topic + "/" + topic_level(type);
}

std::string topic_level(const std::string& name) {
    std::string level = name;
    for (char& c : level) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
        // character below 0x20.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '+' || c == '#' || u < 0x20 || u == 0x7f) {
            c = '_';
        }
    }
    if (mosquitto_validate_utf8(level.data(), static_cast<int>(level.size())) != MOSQ_ERR_SUCCESS) {
        // One bad byte costs the name all its non-ASCII bytes, valid characters included: a
        // two-byte letter becomes "__".
        for (char& c : level) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                c = '_';
            }
        }
    }
    return level.empty() ? "_" : level;
}

mqtt_target parse_mqtt_url(const std::string& url) {
    // libcurl is lenient where a user is more likely mistaken: it takes one slash or three after
    // the scheme, and a '#' (a wildcard here, a fragment to it) ends the path.
    const auto slashes = url.find("://");
    if (slashes == std::string::npos || url.find_first_not_of('/', slashes + 1) != slashes + 3) {
        throw mqtt_url_error("the MQTT URL is not of the form mqtt://[USER@]HOST[:PORT][/PREFIX]");
    }
    if (url.find('#') != std::string::npos) {
        throw mqtt_url_error(
            "the MQTT URL's prefix must be topic levels without '+', '#' or empty levels");
    }
    const std::unique_ptr<CURLU, url_free> parsed(curl_url());
    if (!parsed) {
        throw mqtt_url_error("cannot parse the MQTT URL: out of memory");
    }
    // Without this flag libcurl refuses schemes it was not built to speak; the scheme is checked
    // below instead.
    if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK) {
        throw mqtt_url_error("the MQTT URL is not of the form mqtt://[USER@]HOST[:PORT][/PREFIX]");
    }
    mqtt_target target;
    const std::string scheme = part(parsed.get(), CURLUPART_SCHEME, 0);
    if (scheme != "mqtt" && scheme != "mqtts") {
        throw mqtt_url_error("the MQTT URL must start with mqtt:// or mqtts://");
    }
    target.tls = scheme == "mqtts";
    char* password = nullptr;
    // The return code decides, not the text, so a password is refused whatever it holds.
    if (curl_url_get(parsed.get(), CURLUPART_PASSWORD, &password, 0) == CURLUE_OK) {
        curl_free(password);
        throw mqtt_url_error(
            "the MQTT URL holds a password; give it in KIVO_MQTT_PASSWORD or with "
            "--mqtt-password-file instead, never on the command line");
    }
    if (!part(parsed.get(), CURLUPART_QUERY).empty() ||
        !part(parsed.get(), CURLUPART_FRAGMENT).empty()) {
        throw mqtt_url_error("the MQTT URL takes no query or fragment");
    }
    target.user = part(parsed.get(), CURLUPART_USER);
    target.host = part(parsed.get(), CURLUPART_HOST, 0);
    if (target.host.size() > 2 && target.host.front() == '[' && target.host.back() == ']') {
        target.host = target.host.substr(1, target.host.size() - 2);
    }
    if (target.host.empty()) {
        throw mqtt_url_error("the MQTT URL names no broker");
    }
    target.port = target.tls ? 8883 : 1883;
    const std::string port = part(parsed.get(), CURLUPART_PORT, 0);
    if (!port.empty()) {
        const auto [end, error] =
            std::from_chars(port.data(), port.data() + port.size(), target.port);
        // from_chars stops quietly at the first non-digit, so the end has to be compared as well.
        if (error != std::errc{} || end != port.data() + port.size() || target.port < 1 ||
            target.port > 65535) {
            throw mqtt_url_error("the MQTT URL's port is not from 1 to 65535");
        }
    }
    char* path = nullptr;
    // Not read through part(), which would turn a failed decoding (%0A, say) into an empty prefix
    // and so into the default one.
    if (curl_url_get(parsed.get(), CURLUPART_PATH, &path, CURLU_URLDECODE) != CURLUE_OK) {
        throw mqtt_url_error("the MQTT URL's prefix is not text");
    }
    target.prefix = strip_slashes(path);
    curl_free(path);
    if (target.prefix.empty()) {
        target.prefix = default_prefix;
    }
    // Tested after decoding, so that %23 or %2B, which the test on the raw URL lets by, is caught
    // here.
    if (target.prefix.find_first_of("+#") != std::string::npos ||
        target.prefix.find("//") != std::string::npos ||
        mosquitto_validate_utf8(target.prefix.data(), static_cast<int>(target.prefix.size())) !=
            MOSQ_ERR_SUCCESS) {
        throw mqtt_url_error(
            "the MQTT URL's prefix must be topic levels without '+', '#' or empty levels");
    }
    return target;
}

}  // namespace kivo_decode
