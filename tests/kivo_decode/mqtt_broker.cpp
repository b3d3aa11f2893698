#include "mqtt_broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace kivo_decode::test {

// The address keeps port 0, which makes the kernel choose a port at bind; getsockname then reads
// it back. Closing the socket gives the port up again, so a caller must be ready to lose it.
int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(s);
        throw std::runtime_error("no free port");
    }
    ::close(s);
    return ntohs(address.sin_port);
}

namespace {

// A completed connection shows only that something listens there, not who, so start() also checks
// that its own child is alive.
bool takes_connections(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return ok;
}

void run_or_fail(const std::string& program, const std::vector<std::string>& args) {
    const run_result r = run_program(program, args);
    if (r.status != 0) {
        throw std::runtime_error(program + " failed: " + r.err);
    }
}

}  // namespace

mqtt_broker::mqtt_broker(std::vector<std::string> extra_config) : config_(std::move(extra_config)) {
    // Tests run in parallel: another may take the free port before the broker binds it, and then
    // the broker exits. A fresh port is taken for the next try.
    for (int attempt = 1;; ++attempt) {
        port_ = free_port();
        try {
            start();
            return;
        } catch (const std::runtime_error&) {
            // Four failures are swallowed; the fifth reaches the test.
            if (attempt == 5) {
                throw;
            }
        }
    }
}

mqtt_broker::~mqtt_broker() {
    stop();
}

std::string mqtt_broker::url(const std::string& prefix) const {
    return "mqtt://127.0.0.1:" + std::to_string(port_) + "/" + prefix;
}

void mqtt_broker::start() {
    const std::string config = path("mosquitto.conf");
    {
        std::ofstream out(config);
        // Run as root, mosquitto would become another user, who cannot use this folder.
        const passwd* me = ::getpwuid(::geteuid());
        out << "user " << (me != nullptr ? me->pw_name : "root") << "\n"
            << "listener " << port_ << " 127.0.0.1\n"
            << "persistence true\npersistence_location " << path("") << "\n"
            << "log_dest file " << path("broker.log") << "\n";
        if (config_.empty()) {
            out << "allow_anonymous true\n";
        }
        for (const std::string& line : config_) {
            out << line << "\n";
        }
    }
    const std::string program = tool("/usr/sbin/mosquitto", "mosquitto");
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("-c"),
                            const_cast<char*>(config.c_str()), nullptr};
    // What it says before its log file is open goes to a file too.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, path("broker.out").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot run mosquitto");
    }
    // The port was free a moment ago; if another took it, the broker exits, and what answers on
    // the port is not ours.
    bool exited = false;
    const auto running = [&] {
        if (!exited && ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            exited = true;
            pid_ = -1;
        }
        return !exited;
    };
    if (!eventually([&] { return !running() || takes_connections(port_); }) || !running()) {
        stop();
        throw std::runtime_error("mosquitto did not start on port " + std::to_string(port_));
    }
}

// Waiting for the exit means the port is released and the sessions are written before a following
// start(). A second call does nothing.
void mqtt_broker::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

tls_files make_tls_files(const scratch_dir& dir) {
    const tls_files files{dir.path("ca.pem"), dir.path("server.pem"), dir.path("server.key")};
    const std::string ca_key = dir.path("ca.key");
    const std::string request = dir.path("server.csr");
    const std::string names = dir.path("names.ext");
    std::ofstream(names) << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    const std::vector<std::string> ec_key{"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> args{"req", "-x509"};
    args.insert(args.end(), ec_key.begin(), ec_key.end());
    args.insert(args.end(), {"-keyout", ca_key, "-out", files.ca, "-days", "2", "-subj",
                             "/CN=kivo-decode test CA"});
    run_or_fail(tool("/usr/bin/openssl", "openssl"), args);
    args = {"req"};
    args.insert(args.end(), ec_key.begin(), ec_key.end());
    args.insert(args.end(), {"-keyout", files.key, "-out", request, "-subj", "/CN=localhost"});
    run_or_fail(tool("/usr/bin/openssl", "openssl"), args);
    run_or_fail(tool("/usr/bin/openssl", "openssl"),
                {"x509", "-req", "-in", request, "-CA", files.ca, "-CAkey", ca_key,
                 "-CAcreateserial", "-out", files.certificate, "-days", "2", "-extfile", names});
    return files;
}

mqtt_subscriber::mqtt_subscriber(int port, const std::string& topic_filter)
    : filter_(topic_filter) {
    mosquitto_lib_init();
    // The false asks for a persistent session, for which the broker queues QoS 1 messages while
    // the client is away. The id comes from the process id, so two subscribers in one process on
    // the same broker would displace each other.
    client_ = mosquitto_new(("kivo-test-" + std::to_string(::getpid())).c_str(), false, this);
    if (client_ == nullptr) {
        throw std::runtime_error("mosquitto_new failed");
    }
    // Subscribing here repeats it after every successful reconnection.
    mosquitto_connect_callback_set(client_, [](mosquitto* m, void* user, int code) {
        auto* self = static_cast<mqtt_subscriber*>(user);
        if (code == 0) {
            mosquitto_subscribe(m, nullptr, self->filter_.c_str(), 1);
        }
    });
    // The flag rises on the broker's acknowledgement, so a test that waits for it before
    // publishing loses nothing.
    mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* user, int, int, const int*) {
        auto* self = static_cast<mqtt_subscriber*>(user);
        const std::lock_guard<std::mutex> guard(self->lock_);
        self->subscribed_ = true;
    });
    mosquitto_message_callback_set(client_, [](mosquitto*, void* user, const mosquitto_message* m) {
        auto* self = static_cast<mqtt_subscriber*>(user);
        const std::lock_guard<std::mutex> guard(self->lock_);
        // The payload has a length and no terminator, and the library frees the message after the
        // callback, hence the copies.
        self->received_.emplace_back(m->topic, std::string(static_cast<const char*>(m->payload),
                                                           static_cast<size_t>(m->payloadlen)));
        // Messages at QoS 1, 0 and 1 leave 0 here.
        self->lowest_qos_ = std::min(self->lowest_qos_, m->qos);
    });
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
        // The destructor will not run after this throw, so the client is freed here.
        mosquitto_destroy(client_);
        throw std::runtime_error("the subscriber cannot connect");
    }
}

mqtt_subscriber::~mqtt_subscriber() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);  // the disconnection ends its loop; no cancelling
    // The loop thread uses the client until it is joined, so this comes last.
    mosquitto_destroy(client_);
}

bool mqtt_subscriber::wait_subscribed(double seconds) {
    // The lock is taken afresh for each check, which lets the callback set the flag in between.
    return eventually(
        [&] {
            const std::lock_guard<std::mutex> guard(lock_);
            return subscribed_;
        },
        seconds);
}

std::vector<std::pair<std::string, std::string>> mqtt_subscriber::received() {
    const std::lock_guard<std::mutex> guard(lock_);
    return received_;
}

int mqtt_subscriber::lowest_qos() {
    const std::lock_guard<std::mutex> guard(lock_);
    return lowest_qos_;
}

}  // namespace kivo_decode::test
