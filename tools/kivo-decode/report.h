// What a run prints about one input, in the format asked for: a heading once the input is open,
// each finding as soon as it is known, the summary at the end. text_report, json_report and
// csv_report implement it; a new output format is one more implementation and one more row in
// make_report. A report belongs to the thread that decodes its input and writes to that
// input's place in the output (file_output), which keeps the inputs in command-line order.
#ifndef KIVO_DECODE_REPORT_H
#define KIVO_DECODE_REPORT_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "audio_input.h"
#include "findings.h"
#include "options.h"

namespace kivo_decode {

// Where one input's output goes: standard output and standard error, each written whole and at
// once where the input's turn has come.
class file_output {
public:
    virtual void out(std::string_view text) = 0;
    virtual void err(std::string_view text) = 0;

protected:
    ~file_output() = default;
};

struct file_summary {
    int64_t samples = 0;  // at 8000 Hz, of each decoded channel
    int64_t caller_ids = 0;
    int64_t key_strings = 0;
    std::string truncation;    // why the input holds less than it says; empty if it does not
    bool interrupted = false;  // a stop signal ended it early
    double seconds() const { return static_cast<double>(samples) / tool_rate; }
};

class report {
public:
    virtual ~report() = default;
    // The input is open and about to be decoded.
    virtual void begin(const audio_info& input) = 0;
    virtual void note(const std::string& text) = 0;
    // Also written to standard error by the caller, in every format.
    virtual void warning(const std::string& text) = 0;
    // channel is the input's channel the finding came from, from 1.
    virtual void add(int channel, const finding& f) = 0;
    // Why the input could not be decoded (to its end). Also on standard error, by the caller.
    virtual void error(const std::string& reason) = 0;
    // After the last finding, when begin() was called.
    virtual void end(const file_summary& summary) = 0;
};

// path is the input as it was named on the command line.
std::unique_ptr<report> make_report(output_format format, const std::string& path,
                                    file_output& out);

// What a run prints before any input: the CSV header row; nothing for the other formats.
std::string report_preamble(output_format format);

// The rate as people write it: "8000", "44100", "8000.5".
std::string rate_text(double rate);

}  // namespace kivo_decode

#endif
