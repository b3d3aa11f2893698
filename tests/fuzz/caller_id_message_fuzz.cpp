// kivo-decode's caller-ID messages and reports: whatever bytes, carriers, keys and events the
// tool reports, the recorder gathers them into findings, the parser decodes every message, and
// both reports come out; every line of the JSON report is one JSON object that names its file
// and type.
//
// Input: operations, each a byte and its operand:
//   0-3  a caller-ID byte (the next byte)      4  a carrier
//   5    a key (the next byte as its code)         6  an event (the next byte as its code)
//   7    the next frame number: the next byte frames on
// The whole input is also parsed as one message.
#include <cstdint>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "finding_recorder.h"
#include "fuzz/fuzz_input.h"
#include "json_report.h"
#include "text_report.h"

namespace {

using fuzz::check;
using namespace kivo_decode;

void check_json_lines(const std::string& report) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json object = nlohmann::json::parse(line);  // throws when it is no JSON
        check(object.is_object() && object.contains("file") && object.contains("type"),
              "each JSON line is an object with file and type");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const cid_message whole = parse_message({data, size});
    check(whole.bytes.size() == size, "a message keeps every byte it was given");

    fuzz::input in(data, size);
    finding_recorder recorder(false);
    int64_t frame = 0;
    while (!in.empty()) {
        const uint8_t op = in.u8() & 7;
        if (op <= 3) {
            recorder.on_cid_byte(in.u8());
        } else if (op == 4) {
            recorder.on_cid_carrier();
        } else if (op == 5) {
            recorder.on_dtmf_digit(in.u8());  // the tool gives 0-15 only
        } else if (op == 6) {
            recorder.on_event(in.u8());
        } else {
            frame += in.u8();
            recorder.set_frame(frame);
        }
    }
    recorder.finish();

    file_report report;
    report.path = "fuzz \"input\"\n.wav";
    report.input = audio_info{"WAV", "16-bit PCM", 8000, 1, 1, false, frame * 160, false};
    report.frames = frame;
    report.findings = recorder.take();
    for (const finding& f : report.findings) {
        check(f.frame >= 0 && f.frame <= frame, "findings lie within the input");
    }
    check(!text_report(report).empty(), "an opened file has a text report");
    check_json_lines(json_report(report));
    report.error = "cut \xff short";
    check(!error_line(report).empty(), "an error has its line");
    check_json_lines(json_report(report));
    return 0;
}
