#include "mqtt/mqtt_publisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kivo_decode {
namespace {

constexpr int keepalive_seconds = 30;
constexpr int qos_at_least_once = 1;
// How long one round of the connection's thread waits for the network: the longest a message
// published meanwhile waits to go out.
constexpr int loop_wait_ms = 50;

void library_init() {
    static const int done = mosquitto_lib_init();
    (void)done;
}

mqtt_publisher* self(void* user) {
    return static_cast<mqtt_publisher*>(user);
}

}  // namespace

mqtt_publisher::mqtt_publisher(mqtt_settings settings, warning warn)
    : settings_(std::move(settings)), warn_(std::move(warn)) {
    library_init();
    if (settings_.password && settings_.target.user.empty()) {
        throw mqtt_setup_error("an MQTT password needs a user in the URL (mqtt://USER@HOST/...)");
    }
    client_ = mosquitto_new(nullptr, true, this);
    if (client_ == nullptr) {
        throw mqtt_setup_error("libmosquitto could not make a client");
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(
        client_, [](mosquitto*, void* user, int code) { self(user)->on_connect(code); });
    mosquitto_publish_callback_set(client_,
                                   [](mosquitto*, void* user, int) { self(user)->on_publish(); });
    mosquitto_log_callback_set(client_, [](mosquitto*, void* user, int level, const char* text) {
        self(user)->on_log(level, text);
    });
    const auto fail = [&](const std::string& why) {
        mosquitto_destroy(client_);
        throw mqtt_setup_error(why);
    };
    if (!settings_.target.user.empty() &&
        mosquitto_username_pw_set(client_, settings_.target.user.c_str(),
                                  settings_.password ? settings_.password->c_str() : nullptr) !=
            MOSQ_ERR_SUCCESS) {
        fail("libmosquitto refused the MQTT user");
    }
    if (settings_.target.tls) {
        const int rc = settings_.cafile.empty()
                           ? mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                           : mosquitto_tls_set(client_, settings_.cafile.c_str(), nullptr, nullptr,
                                               nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            fail(settings_.cafile.empty() ? "libmosquitto cannot use the system's certificates"
                                          : "cannot read the CA file " + settings_.cafile);
        }
    }
    thread_ = std::thread([this] { run(); });
}

mqtt_publisher::~mqtt_publisher() {
    stop();
    mosquitto_destroy(client_);
}

void mqtt_publisher::publish(std::string topic, std::string payload) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (published_ - acknowledged_ < settings_.max_waiting) {
            waiting_.push_back(message{std::move(topic), std::move(payload)});
            ++published_;
            return;
        }
        if (dropped_++ != 0) {
            return;
        }
    }
    // Told once, not for every finding.
    warn_("MQTT: " + std::to_string(settings_.max_waiting) +
          " findings wait for the broker; further ones are only printed");
}

size_t mqtt_publisher::finish(std::chrono::milliseconds wait) {
    size_t missing = 0;
    {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait_for(guard, wait, [&] { return acknowledged_ >= published_; });
        missing = published_ - std::min(acknowledged_, published_) + dropped_;
    }
    stop();
    return missing;
}

void mqtt_publisher::stop() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool mqtt_publisher::stopping() {
    const std::lock_guard<std::mutex> guard(lock_);
    return stopping_;
}

void mqtt_publisher::run() {
    bool have_socket = false;
    bool first = true;
    while (!stopping()) {
        if (!have_socket) {
            const int rc = first ? mosquitto_connect_async(client_, settings_.target.host.c_str(),
                                                           settings_.target.port, keepalive_seconds)
                                 : mosquitto_reconnect_async(client_);
            // Even a first attempt that failed to connect has stored the broker for the next
            // ones; only arguments it refused outright have not.
            first = first && rc == MOSQ_ERR_INVAL;
            if (rc != MOSQ_ERR_SUCCESS) {
                broker_lost(reason_for(rc));
                continue;
            }
            have_socket = true;
        }
        if (connected_) {
            hand_over();
        }
        const int rc = mosquitto_loop(client_, loop_wait_ms, 1);
        if (rc != MOSQ_ERR_SUCCESS) {
            have_socket = false;
            connected_ = false;
            broker_lost(reason_for(rc));
        }
    }
    if (connected_) {
        mosquitto_disconnect(client_);
        mosquitto_loop(client_, loop_wait_ms, 1);
    }
}

void mqtt_publisher::hand_over() {
    std::deque<message> batch;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        batch.swap(waiting_);
    }
    while (!batch.empty()) {
        const message& m = batch.front();
        const int rc =
            mosquitto_publish(client_, nullptr, m.topic.c_str(), static_cast<int>(m.payload.size()),
                              m.payload.data(), qos_at_least_once, false);
        if (rc == MOSQ_ERR_NO_CONN) {
            // The connection went in the meantime: the rest waits for the next one.
            const std::lock_guard<std::mutex> guard(lock_);
            waiting_.insert(waiting_.begin(), batch.begin(), batch.end());
            return;
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            {
                const std::lock_guard<std::mutex> guard(lock_);
                --published_;
                ++dropped_;
            }
            changed_.notify_all();
            warn_("MQTT: cannot publish to " + m.topic + ": " + mosquitto_strerror(rc));
        }
        batch.pop_front();
    }
}

std::string mqtt_publisher::reason_for(int error) {
    std::string why;
    if (!refusal_.empty()) {
        why = "the broker refused the connection: " + refusal_;
        refusal_.clear();
    } else if (error == MOSQ_ERR_ERRNO) {
        why = std::strerror(errno);
    } else {
        const std::lock_guard<std::mutex> guard(lock_);
        why = !last_error_.empty() ? last_error_ : mosquitto_strerror(error);
    }
    const std::lock_guard<std::mutex> guard(lock_);
    last_error_.clear();
    return why;
}

void mqtt_publisher::broker_lost(const std::string& reason) {
    if (!outage_told_) {
        outage_told_ = true;
        warn_("MQTT: cannot reach the broker at " + settings_.target.shown() + " (" + reason +
              "); findings are kept for it and the connection is tried again");
    }
    {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait_for(guard, pause_, [&] { return stopping_; });
    }
    pause_ = std::min(pause_ * 2, settings_.longest_pause);
}

void mqtt_publisher::on_connect(int code) {
    if (code != 0) {
        refusal_ = mosquitto_connack_string(code);
        return;
    }
    connected_ = true;
    pause_ = std::chrono::seconds{1};
    if (outage_told_) {
        outage_told_ = false;
        size_t waiting = 0;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            waiting = published_ - std::min(acknowledged_, published_);
        }
        warn_("MQTT: connected to the broker at " + settings_.target.shown() + "; sending the " +
              std::to_string(waiting) + " findings kept for it");
    }
}

void mqtt_publisher::on_publish() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        ++acknowledged_;
    }
    changed_.notify_all();
}

void mqtt_publisher::on_log(int level, const char* text) {
    // Error messages only: the TLS faults that the error codes do not tell apart.
    if (level == MOSQ_LOG_ERR && text != nullptr) {
        const std::lock_guard<std::mutex> guard(lock_);
        last_error_ = text;
    }
}

}  // namespace kivo_decode
