// kivo-decode's outputs when they are not plain files, or stop taking what is written: every kind
// of path for every output option, standard output that is full or whose reader goes away (the
// levelled audio, the call page and MQTT completed all the same), FIFOs and inputs that never
// deliver (the first signal ends the wait), and a device as raw input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "mqtt_broker.h"
#include "scratch.h"
#include "testkit/scratch_folder.h"

namespace kivo_decode {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::child_program;
using test::json_lines;
using test::lines_of;
using test::make_socket;
using test::of_type;
using test::run_program;
using test::run_result;
using test::scratch_dir;
using test::seconds_since;

const std::string sample = std::string(SAMPLES_DIR) + "/incoming-call.wav";
const std::string sample_events = std::string(SAMPLES_DIR) + "/incoming-call.events";
constexpr sf_count_t sample_frames = 39680;  // 4.96 s at 8000 Hz

const std::string usage_hint = "(kivo-decode --help lists the options)\n";

sf_count_t wav_frames(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return -1;
    }
    sf_close(file);
    return info.frames;
}

bool is_call_page(const std::string& text) {
    return text.starts_with("<!DOCTYPE html>") && text.find("</html>") != std::string::npos;
}

// Reads a FIFO on a thread of its own from now on, until its writer closes it or finish() says
// that no writer is coming (so that a program that never writes it cannot hang the test).
class fifo_reader {
public:
    explicit fifo_reader(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK)), thread_([this] { read_all(); }) {}
    ~fifo_reader() { finish(); }
    fifo_reader(const fifo_reader&) = delete;
    fifo_reader& operator=(const fifo_reader&) = delete;

    // Everything that was written.
    const std::string& finish() {
        done_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
        return got_;
    }

private:
    void read_all() {
        std::array<char, 4096> buffer{};
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            const bool waiting_ended = done_.load();  // read before the last look
            ::poll(&p, 1, 100);
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n > 0) {
                got_.append(buffer.data(), static_cast<size_t>(n));
            } else if ((n == 0 && (p.revents & POLLHUP) != 0) || waiting_ended) {
                break;
            }
        }
        ::close(fd_);
    }

    int fd_;
    std::string got_;
    std::atomic<bool> done_{false};
    std::thread thread_;  // last: it uses the rest
};

enum class outcome {
    whole,      // written whole to the path (a link's target); nothing else left in the folder
    to_reader,  // straight through to the FIFO's reader
    to_device,  // straight through to the device a link leads to
    refused,    // status 2 before anything is decoded, the path untouched
    failed,     // status 1 after decoding: the device took nothing
};

// Each kind of path at each output option, with what becomes of it.
TEST(OutputFaults, EveryKindOfPathForEveryOutputOption) {
    struct option {
        const char* flag;
        bool folder;  // the option names a folder; the file is FOLDER/call.EXT
        const char* extension;
    };
    const option options[] = {
        {"--out", false, ".wav"},
        {"--out-dir", true, ".wav"},
        {"--report", false, ".html"},
        {"--report-dir", true, ".html"},
    };
    struct path_kind {
        const char* what;
        std::function<void(const std::string& path)> make;
        outcome result;
        std::string reason;  // for refused, after "cannot write PATH: "; for failed, in the error
        bool for_folders = true;  // a folder option makes its folder, so never lacks one
    };
    const std::vector<path_kind> kinds = {
        {"a new name", [](const std::string&) {}, outcome::whole, ""},
        {"a regular file", [](const std::string& p) { std::ofstream(p) << "old"; }, outcome::whole,
         ""},
        {"a link to a file",
         [](const std::string& p) {
             std::ofstream(p + ".target") << "old";
             fs::create_symlink(fs::path(p).filename().string() + ".target", p);
         },
         outcome::whole, ""},
        {"a link to no file yet",
         [](const std::string& p) {
             fs::create_symlink(fs::path(p).filename().string() + ".target", p);
         },
         outcome::whole, ""},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         outcome::to_reader, ""},
        {"a link to a character device",
         [](const std::string& p) { fs::create_symlink("/dev/null", p); }, outcome::to_device, ""},
        {"a device that is full", [](const std::string& p) { fs::create_symlink("/dev/full", p); },
         outcome::failed, "No space left on device"},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }, outcome::refused,
         "it is a folder"},
        {"a socket", [](const std::string& p) { make_socket(p); }, outcome::refused,
         "it is a socket"},
        {"a read-only file",
         [](const std::string& p) {
             std::ofstream(p) << "old";
             fs::permissions(p, fs::perms::owner_read | fs::perms::group_read);
         },
         outcome::refused, "it is read-only"},
        {"a name in a missing folder", [](const std::string&) {}, outcome::refused, "", false},
    };
    for (const option& opt : options) {
        for (const path_kind& kind : kinds) {
            if (opt.folder && !kind.for_folders) {
                continue;
            }
            SCOPED_TRACE(std::string(opt.flag) + ", " + kind.what);
            const scratch_dir dir;
            fs::create_directory(dir.path("in"));
            const std::string input = dir.path("in/call.wav");
            fs::copy_file(sample, input);
            const std::string folder = opt.folder ? dir.path("outputs") : dir.path("");
            fs::create_directories(folder);
            const std::string name = std::string("call") + opt.extension;
            const std::string file =
                kind.for_folders ? (fs::path(folder) / name).string() : dir.path("none/" + name);
            kind.make(file);
            const std::string reason =
                kind.for_folders ? kind.reason : "there is no folder " + dir.path("none");
            std::optional<fifo_reader> reader;
            if (kind.result == outcome::to_reader) {
                reader.emplace(file);
            }
            const run_result r = run_program(
                KIVO_DECODE, {"-q", "--no-agc", opt.flag, opt.folder ? folder : file, input});
            const std::string got = reader ? reader->finish() : "";
            const bool audio = std::string(opt.extension) == ".wav";
            switch (kind.result) {
                case outcome::whole: {
                    EXPECT_EQ(r.status, 0) << r.err;
                    const std::string written =
                        fs::is_symlink(file) ? file + ".target" : file;  // the link stays
                    EXPECT_EQ(fs::is_symlink(file), std::string(kind.what).starts_with("a link"));
                    if (audio) {
                        EXPECT_EQ(wav_frames(written), sample_frames);
                    } else {
                        EXPECT_TRUE(is_call_page(::test::file_bytes(written)));
                    }
                    std::vector<std::string> expected{name};
                    if (fs::is_symlink(file)) {
                        expected.push_back(name + ".target");
                    }
                    if (!opt.folder) {
                        expected.push_back("in");
                    }
                    std::sort(expected.begin(), expected.end());
                    EXPECT_EQ(::test::names_in(folder), expected);  // no temporary file left
                    break;
                }
                case outcome::to_reader:
                    EXPECT_EQ(r.status, 0) << r.err;
                    EXPECT_TRUE(audio ? got.starts_with("RIFF") : is_call_page(got));
                    if (audio) {
                        EXPECT_EQ(got.size(), 44u + 2 * sample_frames);
                    }
                    break;
                case outcome::to_device:
                    EXPECT_EQ(r.status, 0) << r.err;
                    EXPECT_EQ(fs::read_symlink(file), "/dev/null");
                    break;
                case outcome::failed:
                    EXPECT_EQ(r.status, 1);
                    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
                    EXPECT_TRUE(r.err.starts_with("kivo-decode: " + input + ": ")) << r.err;
                    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
                    break;
                case outcome::refused:
                    EXPECT_EQ(r.status, 2);
                    EXPECT_EQ(r.out, "");  // nothing decoded
                    EXPECT_EQ(r.err, "kivo-decode: " + std::string(opt.flag) + ": cannot write " +
                                         file + ": " + reason + "\n" + usage_hint);
                    if (fs::is_regular_file(file)) {
                        EXPECT_EQ(::test::file_bytes(file), "old");
                    }
                    break;
            }
        }
    }
}

// What a subscriber got, as the JSON Lines it was sent.
std::vector<std::string> payloads(test::mqtt_subscriber& subscriber, size_t count) {
    EXPECT_TRUE(test::eventually([&] { return subscriber.received().size() >= count; }, 15.0));
    std::vector<std::string> lines;
    for (const auto& [topic, payload] : subscriber.received()) {
        lines.push_back(payload);
    }
    return lines;
}

// Standard output full, or its reader gone before anything or after the first line: the findings
// stop there, and everything else the run was asked for is done.
TEST(OutputFaults, StandardOutputLostAndTheRestCompleted) {
    const scratch_dir dir;
    const run_result normal =
        run_program(KIVO_DECODE, {"--json", "--events", sample_events, sample});
    ASSERT_EQ(normal.status, 0);
    const std::vector<std::string> findings = lines_of(normal.out);
    ASSERT_EQ(findings.size(), 14u);
    struct lost_output {
        const char* what;
        std::function<run_result(const std::vector<std::string>&)> run;
        int status;
        std::string err;
        size_t lines_printed;
    };
    const std::vector<lost_output> cases = {
        {"standard output on a full device",
         [](const std::vector<std::string>& args) {
             return test::run_program_to(KIVO_DECODE, args, "/dev/full");
         },
         3,
         "kivo-decode: cannot write to standard output: No space left on device (the findings "
         "from here on are not printed)\n",
         0},
        {"a pipe closed before the start",
         [](const std::vector<std::string>& args) {
             return test::run_program_into_head(KIVO_DECODE, args, 0);
         },
         0, "", 0},
        {"a pipe whose reader takes one line",
         [](const std::vector<std::string>& args) {
             return test::run_program_into_head(KIVO_DECODE, args, 1);
         },
         0, "", 1},
    };
    // With and without MQTT: libmosquitto ignores SIGPIPE for the whole process by itself.
    for (const bool mqtt : {false, true}) {
        for (const lost_output& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mqtt ? ", with MQTT" : ""));
            std::optional<test::mqtt_broker> broker;
            std::optional<test::mqtt_subscriber> subscriber;
            const std::string out = dir.path(std::string(c.what) + ".wav");
            const std::string page = dir.path(std::string(c.what) + ".html");
            std::vector<std::string> args = {"--json", "--out",    out,          "--report",
                                             page,     "--events", sample_events};
            if (mqtt) {
                broker.emplace();
                subscriber.emplace(broker->port(), "calls/#");
                ASSERT_TRUE(subscriber->wait_subscribed());
                args.insert(args.end(), {"--mqtt", broker->url("calls")});
            }
            args.push_back(sample);
            const run_result r = c.run(args);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(lines_of(r.out), std::vector<std::string>(
                                           findings.begin(), findings.begin() + c.lines_printed));
            EXPECT_EQ(wav_frames(out), sample_frames);
            EXPECT_TRUE(is_call_page(::test::file_bytes(page)));
            if (mqtt) {
                EXPECT_EQ(payloads(*subscriber, findings.size()), findings);
            }
        }
    }
}

// With nothing but the findings to write, a reader that goes away ends the run at the next
// finding, even on an input that never ends (the call, over and over, into a FIFO).
TEST(OutputFaults, AReaderGoneEndsARunThatOnlyPrints) {
    const scratch_dir dir;
    const std::string raw = dir.path("call.raw");
    ASSERT_EQ(run_program(test::tool("/usr/bin/sox", "sox"),
                          {sample, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw})
                  .status,
              0);
    const std::string call = ::test::file_bytes(raw);
    const std::string fifo = dir.path("line.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);  // the writer below learns of the end by EPIPE
    std::thread line([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        while (::write(fd, call.data(), call.size()) > 0) {
        }
        ::close(fd);
    });
    const auto started = std::chrono::steady_clock::now();
    const run_result r =
        test::run_program_into_head(KIVO_DECODE, {"--raw", "--json", "-"}, 2, fifo, 20);
    line.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(seconds_since(started), 20.0);
    EXPECT_EQ(r.err, "");
    const std::vector<json> objects = json_lines(r.out);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[1]["type"], "input");
}

// A device as raw input decodes as the same bytes through a pipe do, until a signal ends it.
TEST(OutputFaults, ADeviceIsRawInput) {
    child_program decoder(KIVO_DECODE, {"--raw", "--json", "/dev/zero"});
    ASSERT_TRUE(decoder.wait_for_output("\"type\":\"event\"", 20)) << decoder.errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    decoder.send_signal(SIGINT);
    const run_result r = decoder.wait_for_exit(20);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<json> summary = of_type(json_lines(r.out), "summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_GT(summary[0]["seconds"].get<double>(), 1.0);
    EXPECT_EQ(summary[0]["interrupted"], true);
}

// Waits that only a signal can end: a FIFO that no reader opens, for the levelled audio or for
// the call page, and an input FIFO that no writer opens. The first signal ends each at once.
TEST(OutputFaults, TheFirstSignalEndsAWaitForAFifo) {
    struct wait_case {
        const char* what;
        std::vector<std::string> args;  // FIFO stands for the FIFO's path
        std::string printed_first;      // what shows that the wait has begun
        int signal_number;
        int status;
    };
    const std::vector<wait_case> cases = {
        {"the levelled audio",
         {"--json", "--out", "FIFO", sample},
         "\"type\":\"input\"",
         SIGTERM,
         143},
        {"the call page",
         {"--json", "--report", "FIFO", sample},
         "\"type\":\"summary\"",
         SIGINT,
         130},
        {"the input", {"--json", "--raw", "FIFO"}, "", SIGINT, 130},
    };
    for (const wait_case& c : cases) {
        SCOPED_TRACE(c.what);
        const scratch_dir dir;
        const std::string fifo = dir.path("fifo.wav");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::vector<std::string> args = c.args;
        std::replace(args.begin(), args.end(), std::string("FIFO"), fifo);
        child_program decoder(KIVO_DECODE, args);
        if (c.printed_first.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        } else {
            ASSERT_TRUE(decoder.wait_for_output(c.printed_first, 20)) << decoder.errors();
        }
        const auto signalled = std::chrono::steady_clock::now();
        decoder.send_signal(c.signal_number);
        const run_result r = decoder.wait_for_exit(5);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_LT(seconds_since(signalled), 5.0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(::test::names_in(dir.path("")), std::vector<std::string>{"fifo.wav"});
    }
}

}  // namespace
}  // namespace kivo_decode
