// Publishes findings to an MQTT broker with QoS 1 as they are found, through libmosquitto. A
// thread of its own keeps the connection and does all the talking: it connects in the background
// and, whenever the broker cannot be reached or goes away, says so once through the warning
// function and tries again with a growing pause (1 s doubling up to 30 s), saying so again when it
// is back. publish() only queues: messages wait, in order, while there is no connection (up to
// max_waiting of them) and go out once it is there; libmosquitto sends again after a reconnection
// whatever the broker had not acknowledged. A message counts as delivered when the broker has
// acknowledged it. The password is handed to libmosquitto and never shown. publish() may be
// called from any thread (inputs decoded at once publish side by side, each in its own order),
// finish() from one, after the last publish(); the warning function is called on a publishing
// thread or on the publisher's own, one call per warning, and must not call back into the
// publisher.
#ifndef KIVO_DECODE_MQTT_MQTT_PUBLISHER_H
#define KIVO_DECODE_MQTT_MQTT_PUBLISHER_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "mqtt/mqtt_target.h"

struct mosquitto;

namespace kivo_decode {

struct mqtt_settings {
    mqtt_target target;
    std::optional<std::string> password;  // only with a user
    std::string cafile;  // certificates to trust for mqtts://; empty for the system's
    std::chrono::seconds longest_pause{30};
    size_t max_waiting = 100000;  // messages not yet acknowledged; later ones are dropped
};

// What cannot work however long one waits: a CA file that cannot be read, a password without a
// user.
struct mqtt_setup_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class mqtt_publisher {
public:
    using warning = std::function<void(const std::string&)>;

    mqtt_publisher(mqtt_settings settings, warning warn);
    // Stops at once; finish() first waits for what is not yet delivered.
    ~mqtt_publisher();
    mqtt_publisher(const mqtt_publisher&) = delete;
    mqtt_publisher& operator=(const mqtt_publisher&) = delete;

    void publish(std::string topic, std::string payload);
    const mqtt_target& target() const { return settings_.target; }

    // Waits until the broker has acknowledged every message or the time is up, then closes the
    // connection. Returns how many messages were not delivered (dropped ones included).
    size_t finish(std::chrono::milliseconds wait);

private:
    struct message {
        std::string topic;
        std::string payload;
    };

    void run();  // the connection's thread
    void hand_over();
    void stop();
    bool stopping();
    void broker_lost(const std::string& reason);
    void on_connect(int code);
    void on_publish();
    void on_log(int level, const char* text);
    std::string reason_for(int error);

    mqtt_settings settings_;
    warning warn_;
    mosquitto* client_ = nullptr;

    std::mutex lock_;  // guards the fields below
    std::condition_variable changed_;
    std::deque<message> waiting_;  // published, not yet handed to libmosquitto
    size_t published_ = 0;
    size_t acknowledged_ = 0;
    size_t dropped_ = 0;
    bool stopping_ = false;
    std::string last_error_;  // the library's last error message (TLS faults, for instance)

    // Used on the connection's thread alone.
    bool connected_ = false;
    bool outage_told_ = false;
    std::chrono::seconds pause_{1};
    std::string refusal_;  // why the broker refused the last connection

    std::thread thread_;
};

}  // namespace kivo_decode

#endif
