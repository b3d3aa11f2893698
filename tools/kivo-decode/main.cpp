// kivo-decode: decodes recordings and live streams of a phone line with the vornak_ktool
// library, as its hosts do, and prints what the tool finds as soon as it finds it. Several
// inputs are decoded at once, each with its own tools; their output keeps the order of the
// command line.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "decode_session.h"
#include "options.h"
#include "progress.h"
#include "report.h"
#include "stop_signal.h"

namespace {

using namespace kivo_decode;

constexpr int exit_input_failed = 1;
constexpr int exit_usage = 2;

// The levelled-audio path of each input, or "" for none.
std::vector<std::string> output_paths(const options& o) {
    std::vector<std::string> paths(o.inputs.size());
    if (!o.out_file.empty()) {
        paths[0] = o.out_file;
    } else if (!o.out_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.out_dir, ec);
        if (!std::filesystem::is_directory(o.out_dir)) {
            throw usage_error("cannot create the folder " + o.out_dir);
        }
        std::map<std::string, std::string> taken;  // output path -> the input that writes it
        for (size_t i = 0; i < o.inputs.size(); ++i) {
            const std::string stem =
                o.inputs[i] == "-" ? "stdin" : std::filesystem::path(o.inputs[i]).stem().string();
            paths[i] = (std::filesystem::path(o.out_dir) / stem).string() + ".wav";
            const auto [it, fresh] = taken.emplace(paths[i], o.inputs[i]);
            if (!fresh) {
                throw usage_error(it->second + " and " + o.inputs[i] + " would both write " +
                                  paths[i]);
            }
        }
    }
    return paths;
}

// Decodes every input on up to `jobs` threads; returns the exit status.
int run(const options& o) {
    const std::vector<std::string> out_paths = output_paths(o);
    console out(o.inputs.size());
    const bool show = o.show_progress || (!o.quiet && ::isatty(STDERR_FILENO) == 1);
    progress meter(out, o.inputs.size(), show);
    out.print(report_preamble(o.format));

    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < o.inputs.size();) {
            if (stop_signal::requested()) {
                out.done(i);  // never started: nothing to print
                continue;
            }
            decode_request request;
            request.input.raw = o.raw;
            request.input.channel = o.channel == all_channels ? every_channel : o.channel;
            request.events = o.events;
            request.no_agc = o.no_agc;
            request.out_path = out_paths[i];
            const std::unique_ptr<report> rep = make_report(o.format, o.inputs[i], out.slot(i));
            const bool ok = decode_input(o.inputs[i], request, *rep, out.slot(i), &meter);
            meter.input_done(!ok);
            if (!ok) {
                failed.store(true);
            }
            out.done(i);
        }
    };
    unsigned jobs = o.jobs != 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    jobs = std::min<unsigned>(jobs, static_cast<unsigned>(o.inputs.size()));
    std::vector<std::thread> workers;
    for (unsigned j = 1; j < jobs; ++j) {
        workers.emplace_back(work);
    }
    work();
    for (std::thread& worker : workers) {
        worker.join();
    }
    meter.finish();
    if (show) {
        out.print_error(meter.summary());
    }
    if (const int status = stop_signal::exit_status(); status != 0) {
        return status;
    }
    return failed.load() ? exit_input_failed : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    options o;
    try {
        o = parse_command_line(args);
    } catch (const usage_error& e) {
        std::fprintf(stderr, "kivo-decode: %s\n(kivo-decode --help lists the options)\n", e.what());
        return exit_usage;
    }
    if (o.help) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (o.version) {
        std::printf("kivo-decode %s\n", KIVO_DECODE_VERSION);
        return 0;
    }
    stop_signal::install();
    int status = exit_usage;
    try {
        status = run(o);
    } catch (const usage_error& e) {
        std::fprintf(stderr, "kivo-decode: %s\n(kivo-decode --help lists the options)\n", e.what());
    }
    stop_signal::uninstall();
    return status;
}
