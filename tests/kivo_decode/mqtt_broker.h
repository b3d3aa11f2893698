// A real mosquitto broker for the tests, on a free local port, with its files in a folder of its
// own; and a subscriber that collects what the broker delivers. The broker keeps its sessions on
// disk, so a subscriber that was connected before a restart gets what was published meanwhile.
#ifndef KIVO_DECODE_TESTS_MQTT_BROKER_H
#define KIVO_DECODE_TESTS_MQTT_BROKER_H

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "scratch.h"

struct mosquitto;

namespace kivo_decode::test {

class mqtt_broker {
public:
    // extra_config: lines added to the broker's configuration ("password_file ...").
    explicit mqtt_broker(std::vector<std::string> extra_config = {});
    ~mqtt_broker();
    mqtt_broker(const mqtt_broker&) = delete;
    mqtt_broker& operator=(const mqtt_broker&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& prefix) const;
    std::string path(const std::string& name) const { return dir_.path(name); }

    void start();  // the first start is the constructor's; waits until the port takes connections
    void stop();   // as an administrator stops it: SIGTERM, and its sessions are written out

private:
    scratch_dir dir_;
    std::vector<std::string> config_;
    int port_ = 0;
    int pid_ = -1;
};

// Subscribes to TOPIC_FILTER with QoS 1 under a session that outlives reconnections.
class mqtt_subscriber {
public:
    mqtt_subscriber(int port, const std::string& topic_filter);
    ~mqtt_subscriber();
    mqtt_subscriber(const mqtt_subscriber&) = delete;
    mqtt_subscriber& operator=(const mqtt_subscriber&) = delete;

    bool wait_subscribed(double seconds = 10.0);
    // (topic, payload) in the order of arrival.
    std::vector<std::pair<std::string, std::string>> received();
    // The lowest QoS a message came with; 2 before any came.
    int lowest_qos();

private:
    mosquitto* client_;
    std::string filter_;
    std::mutex lock_;
    std::vector<std::pair<std::string, std::string>> received_;
    bool subscribed_ = false;
    int lowest_qos_ = 2;
};

struct tls_files {
    std::string ca, certificate, key;
};

// A CA, and a certificate for "localhost" and 127.0.0.1 signed by it, made with openssl in dir.
tls_files make_tls_files(const scratch_dir& dir);

// A local TCP port that nothing listens on at the moment.
int free_port();

}  // namespace kivo_decode::test

#endif
