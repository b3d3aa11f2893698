// A minimal host program for on-disk tests: it loads the library module that lies beside it,
// as a real host installation does, and runs the steps named on its command line:
//   create        a tool with a recording sink       create-null  a tool with no sink
//   throw:OP      the sink throws from OP (query, digit, carrier, byte)
//   bypass:N      the sink answers the gain question with N
//   event:N       handle_event(N)                    frames:N     N frames of silence
//   release       drops the tool
//   threshold:N   rewrites the settings file beside the host to hold the row threshold N
//   keys:KEYS     the DTMF keys (0-9, A-D, *, #), after two frames of silence
//   key+row:K     key K with a second row tone 7.4 dB below its own (energy ratio 0.18), which
//                 passes a row threshold of 2600 and fails one of 1000
//   save-digits   writes the keys reported so far to digits.txt beside the host
// Exit status 0 when every step ran, 2 on a bad step, 3 when the module cannot be loaded.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/module_loader.h"
#include "testkit/dtmf_signal.h"
#include "testkit/frames.h"
#include "testkit/recording_sink.h"
#include "vornak_ktool.h"

namespace {

std::filesystem::path own_directory(const char* argv0) {
    const std::filesystem::path directory = std::filesystem::path(argv0).parent_path();
    return directory.empty() ? std::filesystem::path(".") : directory;
}

bool parse_op(const std::string& name, test::sink_op& op) {
    if (name == "query") {
        op = test::sink_op::query_gain_bypass;
    } else if (name == "digit") {
        op = test::sink_op::on_dtmf_digit;
    } else if (name == "carrier") {
        op = test::sink_op::on_cid_carrier;
    } else if (name == "byte") {
        op = test::sink_op::on_cid_byte;
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Unloaded when main returns, which writes the log's exit record when one is due.
    const host::module module((own_directory(argv[0]) / VORNAK_KTOOL_MODULE_NAME).string());
    if (!module.loaded()) {
        std::fprintf(stderr, "cannot load the module: %s\n", module.error().c_str());
        return 3;
    }

    test::recording_sink sink;
    IKivoTool* tool = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string step(argv[i]);
        const size_t colon = step.find(':');
        const std::string verb = step.substr(0, colon);
        const std::string arg = colon == std::string::npos ? "" : step.substr(colon + 1);
        if (verb == "create" || verb == "create-null") {
            tool = module.create(verb == "create" ? &sink : nullptr, 0);
        } else if (verb == "throw" && parse_op(arg, sink.throw_from)) {
        } else if (verb == "bypass") {
            sink.bypass_answer = std::atoi(arg.c_str());
        } else if (verb == "event" && tool != nullptr) {
            tool->handle_event(static_cast<uint32_t>(std::strtoul(arg.c_str(), nullptr, 10)));
        } else if (verb == "frames" && tool != nullptr) {
            for (int n = std::atoi(arg.c_str()); n > 0; --n) {
                int16_t frame[160] = {};
                tool->handle_record_wave(frame, sizeof frame);
            }
        } else if (verb == "threshold") {
            std::ofstream(own_directory(argv[0]) / "kivo.ini", std::ios::binary)
                << "[device]\r\ndtmf_thr_rowrel=" << arg << "\r\n";
        } else if (verb == "keys" && tool != nullptr) {
            test::feed(*tool, test::concat(test::silence(2 * test::frame_samples),
                                           test::keys_samples(arg)));
        } else if (verb == "key+row" && tool != nullptr && arg.size() == 1 &&
                   test::dtmf_code(arg[0]) >= 0) {
            const test::dtmf_pair f = test::dtmf_frequencies(arg[0]);
            const double other_row = f.row_hz == 852 ? 941 : 852;
            test::mix audio(2 * test::frame_samples);
            test::add_key(audio, audio.size(), 5 * test::frame_samples, {.key = arg[0]});
            test::add_sine(audio, 2 * test::frame_samples, 5 * test::frame_samples, other_row,
                           -10 - 7.4);
            audio.resize(audio.size() + 2 * test::frame_samples);
            test::feed(*tool, test::to_pcm(audio));
        } else if (verb == "save-digits") {
            std::ofstream out(own_directory(argv[0]) / "digits.txt", std::ios::binary);
            for (const uint32_t digit : sink.digits()) {
                out << (digit < 16 ? test::dtmf_keys[digit] : '?');
            }
        } else if (verb == "release" && tool != nullptr) {
            tool->release();
            tool = nullptr;
        } else {
            std::fprintf(stderr, "bad step: %s\n", argv[i]);
            return 2;
        }
    }
    if (tool != nullptr) {
        tool->release();
    }
    return 0;
}
