// kivo-decode: decodes recordings of a phone line with the vornak_ktool library, as its hosts
// do, and prints what the tool found on a timeline. Several files are decoded at once, each
// with its own tool; results are printed per file in the order of the command line.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "call_page/call_page.h"
#include "decode_session.h"
#include "json_report.h"
#include "mqtt/mqtt_publisher.h"
#include "options.h"
#include "text_report.h"

namespace {

using namespace kivo_decode;

constexpr int exit_file_failed = 1;
constexpr int exit_usage = 2;
constexpr const char* generator = "kivo-decode " KIVO_DECODE_VERSION;

// The path of each input's output file, or "" for none: `file` for the one input, or
// DIR/NAME`extension` for each input in `dir`.
std::vector<std::string> output_paths(const options& o, const std::string& file,
                                      const std::string& dir, const std::string& extension) {
    std::vector<std::string> paths(o.inputs.size());
    if (!file.empty()) {
        paths[0] = file;
    } else if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (!std::filesystem::is_directory(dir)) {
            throw usage_error("cannot create the folder " + dir);
        }
        std::map<std::string, std::string> taken;  // output path -> the input that writes it
        for (size_t i = 0; i < o.inputs.size(); ++i) {
            const auto stem = std::filesystem::path(o.inputs[i]).stem();
            paths[i] = (std::filesystem::path(dir) / stem).string() + extension;
            const auto [it, fresh] = taken.emplace(paths[i], o.inputs[i]);
            if (!fresh) {
                throw usage_error(it->second + " and " + o.inputs[i] + " would both write " +
                                  paths[i]);
            }
        }
    }
    return paths;
}

// Writes beside the target and renames, so that a reader never sees half a page.
void write_whole_file(const std::string& path, const std::string& text) {
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::filesystem::remove(part);
            throw std::runtime_error("cannot write " + part);
        }
    }
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    if (ec) {
        std::filesystem::remove(part);
        throw std::runtime_error("cannot write " + path + ": " + ec.message());
    }
}

// The broker password: the first line of the file given, or else KIVO_MQTT_PASSWORD; none if
// neither is there.
std::optional<std::string> mqtt_password(const options& o) {
    if (!o.mqtt_password_file.empty()) {
        std::ifstream in(o.mqtt_password_file, std::ios::binary);
        std::string line;
        if (!in || !std::getline(in, line)) {
            throw usage_error("cannot read the MQTT password from " + o.mqtt_password_file);
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return line;
    }
    if (const char* password = std::getenv("KIVO_MQTT_PASSWORD")) {
        return std::string(password);
    }
    return std::nullopt;
}

std::unique_ptr<mqtt_publisher> start_mqtt(const options& o) {
    if (o.mqtt_url.empty()) {
        return nullptr;
    }
    try {
        mqtt_settings settings;
        settings.target = parse_mqtt_url(o.mqtt_url);
        settings.password = mqtt_password(o);
        settings.cafile = o.mqtt_cafile;
        return std::make_unique<mqtt_publisher>(std::move(settings), [](const std::string& text) {
            std::fputs(("kivo-decode: " + text + "\n").c_str(), stderr);
            std::fflush(stderr);
        });
    } catch (const mqtt_url_error& e) {
        throw usage_error(e.what());
    } catch (const mqtt_setup_error& e) {
        throw usage_error(e.what());
    }
}

struct decoded {
    file_report report;
    std::unique_ptr<call_page> page;
};

// Decodes every input on up to `jobs` threads and prints each file's report as soon as it and
// every file before it are done. Returns the exit status.
int run(const options& o) {
    const std::vector<std::string> out_paths = output_paths(o, o.out_file, o.out_dir, ".wav");
    const std::vector<std::string> page_paths =
        output_paths(o, o.report_file, o.report_dir, ".html");
    const std::unique_ptr<mqtt_publisher> mqtt = start_mqtt(o);
    const mqtt_target mqtt_to = mqtt ? parse_mqtt_url(o.mqtt_url) : mqtt_target{};
    std::vector<std::optional<decoded>> reports(o.inputs.size());
    std::mutex lock;
    std::condition_variable done;
    std::atomic<size_t> next{0};

    const auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < o.inputs.size();) {
            decode_settings settings;
            settings.input = input_settings{o.raw, o.raw_rate, o.channel};
            settings.events = o.events;
            settings.no_agc = o.no_agc;
            settings.out_path = out_paths[i];
            decoded result;
            if (!page_paths[i].empty()) {
                result.page = std::make_unique<call_page>(o.inputs[i], generator);
                settings.on_audio = [&](std::span<const int16_t> audio) {
                    result.page->add_audio(1, audio);
                };
            }
            result.report = decode_file(o.inputs[i], settings);
            const std::lock_guard<std::mutex> guard(lock);
            reports[i] = std::move(result);
            done.notify_one();
        }
    };
    unsigned jobs = o.jobs != 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    jobs = std::min<unsigned>(jobs, static_cast<unsigned>(o.inputs.size()));
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < jobs; ++j) {
        workers.emplace_back(work);
    }

    int status = 0;
    for (size_t i = 0; i < o.inputs.size(); ++i) {
        decoded result;
        {
            std::unique_lock<std::mutex> guard(lock);
            done.wait(guard, [&] { return reports[i].has_value(); });
            result = std::move(*reports[i]);
            reports[i].reset();
        }
        const file_report& report = result.report;
        const std::string body = o.json ? json_report(report) : text_report(report);
        if (!o.json && i > 0 && !body.empty()) {
            std::fputs("\n", stdout);
        }
        std::fputs(body.c_str(), stdout);
        std::fflush(stdout);
        if (!report.error.empty()) {
            std::fputs(error_line(report).c_str(), stderr);
            std::fflush(stderr);
            status = exit_file_failed;
        }
        if (mqtt) {
            const int line = report.input ? report.input->channel : 1;
            for (const auto& object : json_objects(report)) {
                const std::string type = object.value("type", "");
                std::string payload = json_line(object);
                payload.pop_back();
                mqtt->publish(mqtt_to.topic(report.path, object.contains("time") ? line : 0, type),
                              payload);
            }
        }
        if (result.page) {
            for (const auto& object : json_objects(report)) {
                result.page->add_object(1, object);
            }
            try {
                write_whole_file(page_paths[i], result.page->html());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "kivo-decode: %s: the call page: %s\n", report.path.c_str(),
                             e.what());
                status = exit_file_failed;
            }
        }
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (mqtt) {
        if (const size_t missing = mqtt->finish(std::chrono::seconds(o.mqtt_wait))) {
            std::fprintf(stderr, "kivo-decode: MQTT: %zu findings were not delivered\n", missing);
            status = exit_file_failed;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    options o;
    try {
        o = parse_command_line(args);
        if (o.help) {
            std::fputs(usage_text, stdout);
            return 0;
        }
        if (o.version) {
            std::printf("kivo-decode %s\n", KIVO_DECODE_VERSION);
            return 0;
        }
        return run(o);
    } catch (const usage_error& e) {
        std::fprintf(stderr, "kivo-decode: %s\n(kivo-decode --help lists the options)\n", e.what());
        return exit_usage;
    }
}
