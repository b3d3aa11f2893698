// kivo-decode's caller-ID messages and reports: whatever bytes, carriers, keys and events the
// tool reports, the recorder gathers them into findings, the merge with the line receiver's
// passes them on (with none of its own to meet, each caller ID waits and goes), the parser
// decodes every message, and every report comes out; every line of the JSON report is one JSON
// object that names its file and type.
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

#include "console.h"
#include "decode/caller_id_merge.h"
#include "decode/finding_recorder.h"
#include "fuzz/fuzz_input.h"
#include "output_formats.h"

namespace {

using fuzz::check;
using namespace kivo_decode;
using namespace vornak_decode;

void check_json_lines(const std::string& report) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json object = nlohmann::json::parse(line);  // throws when it is no JSON
        check(object.is_object() && object.contains("file") && object.contains("type"),
              "each JSON line is an object with file and type");
    }
}

struct captured : file_output {
    std::string text;
    void out(std::string_view t) override { text += t; }
    void err(std::string_view t) override { text += t; }
};

// Every finding, as it comes, to a report of each format.
struct every_format : finding_listener {
    captured outs[3];
    std::unique_ptr<report> reports[3];
    explicit every_format(const std::string& path) {
        const output_format formats[3] = {output_format::text, output_format::json,
                                          output_format::csv};
        for (int i = 0; i < 3; ++i) {
            reports[i] = make_report(formats[i], receiver_choice::both, path, outs[i]);
        }
    }
    void on_finding(const finding& f) override {
        for (auto& r : reports) {
            r->add(1, f);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const vornak_cid::fsk_message whole = vornak_cid::parse_fsk_message({data, size});
    check(whole.bytes.size() == size, "a message keeps every byte it was given");

    fuzz::input in(data, size);
    every_format sink("fuzz \"input\"\n.wav");
    audio_info input;
    input.format = "WAV";
    input.encoding = "16-bit PCM";
    input.rate = 8000;
    input.channels = 1;
    input.decoded = {1};
    for (auto& r : sink.reports) {
        r->begin(input);
    }
    caller_id_merge merge(receiver_choice::both, sink);
    struct to_merge final : finding_listener {
        caller_id_merge& merge;
        explicit to_merge(caller_id_merge& m) : merge(m) {}
        void on_finding(const finding& f) override { merge.tool(f); }
    } tool_side(merge);
    finding_recorder recorder(false, tool_side);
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
            merge.advance_to(frame);
        }
    }
    recorder.finish();
    merge.finish();
    file_summary summary;
    summary.samples = frame * 160;
    for (auto& r : sink.reports) {
        r->error("cut \xff short");
        r->end(summary);
    }
    check(!sink.outs[0].text.empty(), "an opened file has a text report");
    check_json_lines(sink.outs[1].text);
    return 0;
}
