// kivo-decode: decodes recordings and live streams of a phone line with the vornak_ktool
// library, as its hosts do, and prints what the tool finds as soon as it finds it. Several
// inputs are decoded at once, each with its own tools; their output keeps the order of the
// command line.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "call_page/call_page_report.h"
#include "console.h"
#include "decode/output_file.h"
#include "decode/session.h"
#include "input_list.h"
#include "mqtt/mqtt_publisher.h"
#include "mqtt/mqtt_report.h"
#include "options.h"
#include "output_formats.h"
#include "progress.h"
#include "stop_signal.h"

namespace {

using namespace kivo_decode;
using namespace vornak_decode;

constexpr int exit_input_failed = 1;
constexpr int exit_usage = 2;
constexpr int exit_output_failed = 3;  // standard output could not take the findings
constexpr const char* generator = "kivo-decode " KIVO_DECODE_VERSION;

// The path of each input's output file, or "" for none: `file` for the one input, or
// DIR/NAME`extension` for each input in `dir` (input_list.h says what NAME is). Each must be one
// that can be written (option names it in the refusal), so that nothing is decoded for an output
// that would fail.
std::vector<std::string> output_paths(const std::vector<input_file>& inputs,
                                      const std::string& option, const std::string& file,
                                      const std::string& dir, const std::string& extension) {
    std::vector<std::string> paths(inputs.size());
    if (!file.empty()) {
        paths[0] = file;
    } else if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (!std::filesystem::is_directory(dir)) {
            throw usage_error("cannot create the folder " + dir);
        }
        std::map<std::string, std::string> taken;  // output path -> the input that writes it
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (inputs[i].output_name.empty()) {
                continue;
            }
            const std::filesystem::path path =
                std::filesystem::path(dir) / (inputs[i].output_name + extension);
            paths[i] = path.string();
            const auto [it, fresh] = taken.emplace(paths[i], inputs[i].path);
            if (!fresh) {
                throw usage_error(it->second + " and " + inputs[i].path + " would both write " +
                                  paths[i]);
            }
            // A folder's files go to folders of their own below DIR.
            if (path.parent_path() != dir) {
                std::filesystem::create_directories(path.parent_path(), ec);
            }
        }
    }
    for (const std::string& path : paths) {
        if (path.empty()) {
            continue;
        }
        try {
            plan_output(path);
        } catch (const output_error& e) {
            throw usage_error(option + ": cannot write " + path + ": " + e.what());
        }
    }
    return paths;
}

// The broker password: the first line of the file given, or else KIVO_MQTT_PASSWORD; none if
// neither is there.
std::optional<std::string> mqtt_password(const options& o) {
    if (!o.mqtt_password_file.empty()) {
        // Read no further than a password can be: a file with no line end (a device, a large
        // file given by mistake) is refused rather than read whole.
        constexpr size_t longest = 4096;
        std::ifstream in(o.mqtt_password_file, std::ios::binary);
        std::string line;
        for (char c; line.size() <= longest && in.get(c) && c != '\n';) {
            line += c;
        }
        if (!in && line.empty()) {
            throw usage_error("cannot read the MQTT password from " + o.mqtt_password_file);
        }
        if (line.size() > longest) {
            throw usage_error("the first line of " + o.mqtt_password_file + " is longer than " +
                              std::to_string(longest) + " bytes: not a password");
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

std::unique_ptr<mqtt_publisher> start_mqtt(const options& o, console& out) {
    if (o.mqtt_url.empty()) {
        return nullptr;
    }
    try {
        mqtt_settings settings;
        settings.target = parse_mqtt_url(o.mqtt_url);
        settings.password = mqtt_password(o);
        settings.cafile = o.mqtt_cafile;
        return std::make_unique<mqtt_publisher>(
            std::move(settings),
            [&out](const std::string& text) { out.print_error("kivo-decode: " + text + "\n"); });
    } catch (const mqtt_url_error& e) {
        throw usage_error(e.what());
    } catch (const mqtt_setup_error& e) {
        throw usage_error(e.what());
    }
}

// Decodes every input on up to `jobs` threads; returns the exit status.
int run(const options& o) {
    const std::vector<input_file> inputs = list_inputs(o);
    if (inputs.size() != 1 && (!o.out_file.empty() || !o.report_file.empty())) {
        throw usage_error(std::string(!o.out_file.empty() ? "--out" : "--report") +
                          " takes one input, and the command line names " +
                          std::to_string(inputs.size()) + " files: use " +
                          (!o.out_file.empty() ? "--out-dir" : "--report-dir"));
    }
    const std::vector<std::string> out_paths = output_paths(
        inputs, o.out_file.empty() ? "--out-dir" : "--out", o.out_file, o.out_dir, ".wav");
    const std::vector<std::string> page_paths =
        output_paths(inputs, o.report_file.empty() ? "--report-dir" : "--report", o.report_file,
                     o.report_dir, ".html");
    console out(inputs.size());
    // A stop signal ends the run; so does standard output given up when the findings were all
    // it was for.
    std::stop_source stop;
    const std::stop_callback stop_on_signal(stop_signal::token(), [&stop] { stop.request_stop(); });
    const bool only_printed = o.out_file.empty() && o.out_dir.empty() && o.report_file.empty() &&
                              o.report_dir.empty() && o.mqtt_url.empty();
    if (only_printed) {
        out.on_output_lost([&stop] { stop.request_stop(); });
    }
    const std::unique_ptr<mqtt_publisher> mqtt = start_mqtt(o, out);
    const bool show = o.show_progress || (!o.quiet && ::isatty(STDERR_FILENO) == 1);
    progress meter(out, inputs.size(), show);
    out.print(report_preamble(o.format, o.receivers));

    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < inputs.size();) {
            if (stop.stop_requested()) {
                out.done(i);  // never started: nothing to print
                continue;
            }
            const std::string& input = inputs[i].path;
            decode_request request = request_for(o, out_paths[i]);
            request.input.device = inputs[i].device;
            // Standard error first: where both streams go to one place, a warning comes before
            // its object, as it always has.
            error_report errors(input, out.slot(i));
            const std::unique_ptr<report> printed =
                make_report(o.format, o.receivers, input, out.slot(i));
            progress_report counted(meter);
            std::vector<report*> reports{&errors, printed.get(), &counted};
            std::unique_ptr<call_page_report> page;
            if (!page_paths[i].empty()) {
                page = std::make_unique<call_page_report>(input, o.receivers, generator);
                reports.push_back(page.get());
            }
            std::unique_ptr<mqtt_report> published;
            if (mqtt) {
                published =
                    std::make_unique<mqtt_report>(input, o.receivers, *mqtt, mqtt->target());
                reports.push_back(published.get());
            }
            report_fan_out rep(std::move(reports));
            bool ok = false;
            if (inputs[i].failure.empty()) {
                ok = decode_input(input, request, rep, stop.get_token());
            } else {
                rep.error(inputs[i].failure);
            }
            if (page) {
                try {
                    write_output_file(page_paths[i], page->html(), stop.get_token());
                } catch (const output_stopped&) {
                    // A FIFO or device that a stop abandoned: the run is ending.
                } catch (const std::exception& e) {
                    out.slot(i).err("kivo-decode: " + input + ": the call page: cannot write " +
                                    page_paths[i] + ": " + e.what() + "\n");
                    ok = false;
                }
            }
            meter.input_done(!ok);
            if (!ok) {
                failed.store(true);
            }
            out.done(i);
        }
    };
    unsigned jobs = o.jobs != 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    jobs = std::min<unsigned>(jobs, static_cast<unsigned>(inputs.size()));
    std::vector<std::thread> workers;
    for (unsigned j = 1; j < jobs; ++j) {
        workers.emplace_back(work);
    }
    work();
    for (std::thread& worker : workers) {
        worker.join();
    }
    meter.finish();
    if (mqtt) {
        if (const size_t missing = mqtt->finish(std::chrono::seconds(o.mqtt_wait))) {
            out.print_error("kivo-decode: MQTT: " + std::to_string(missing) +
                            " findings were not delivered\n");
            failed.store(true);
        }
    }
    if (show) {
        out.print_error(meter.summary());
    }
    if (const int status = stop_signal::exit_status(); status != 0) {
        return status;
    }
    if (out.output_failed()) {
        return exit_output_failed;
    }
    return failed.load() ? exit_input_failed : 0;
}

void print_usage_error(const usage_error& e) {
    std::fprintf(stderr, "kivo-decode: %s\n", e.what());
    // A file that cannot be used is no fault of the options: the pointer to them would mislead.
    if (dynamic_cast<const named_file_error*>(&e) == nullptr) {
        std::fputs("(kivo-decode --help lists the options)\n", stderr);
    }
}

// What --help and --version print; standard output that cannot take it is an error of its own.
int print_and_exit(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        if (errno == EPIPE) {
            return 0;
        }
        std::fprintf(stderr, "kivo-decode: cannot write to standard output: %s\n",
                     std::strerror(errno));
        return exit_output_failed;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader of standard output, or of a FIFO written to, that goes away is an error of the
    // write (EPIPE), never the end of the program: the other outputs are completed all the same.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    options o;
    try {
        o = parse_command_line(args);
    } catch (const usage_error& e) {
        print_usage_error(e);
        return exit_usage;
    }
    if (o.help) {
        return print_and_exit(usage_text);
    }
    if (o.version) {
        return print_and_exit("kivo-decode " KIVO_DECODE_VERSION "\n");
    }
    // A second signal ends the program at once: what was being written whole goes with it.
    stop_signal::install(remove_unfinished_outputs);
    int status = exit_usage;
    try {
        status = run(o);
    } catch (const usage_error& e) {
        print_usage_error(e);
    }
    stop_signal::uninstall();
    return status;
}
