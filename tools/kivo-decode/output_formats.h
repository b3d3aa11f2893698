// What a run prints about one input, in the format asked for (--json, --csv or the text for
// people): a heading once the input is open, each finding as soon as it is known, the summary at
// the end. text_report, json_report and csv_report are the three; a new output format is one more
// report and one more row in make_report. Each writes to its input's place in the output
// (file_output), which keeps the inputs in command-line order. error_report says on standard
// error what every format says there: the input's warnings and why it could not be decoded.
#ifndef KIVO_DECODE_OUTPUT_FORMATS_H
#define KIVO_DECODE_OUTPUT_FORMATS_H

#include <memory>
#include <string>

#include "console.h"
#include "decode/report.h"
#include "options.h"

namespace kivo_decode {

// path is the input as it was named on the command line; receivers: those the run asks for.
std::unique_ptr<vornak_decode::report> make_report(output_format format,
                                                   vornak_decode::receiver_choice receivers,
                                                   const std::string& path, file_output& out);

// What a run prints before any input: the CSV header row; nothing for the other formats.
std::string report_preamble(output_format format, vornak_decode::receiver_choice receivers);

class error_report final : public vornak_decode::report {
public:
    error_report(std::string path, file_output& out) : path_(std::move(path)), out_(out) {}

    void begin(const vornak_decode::audio_info&) override {}
    void note(const std::string&) override {}
    void warning(const std::string& text) override;
    void add(int, const vornak_decode::finding&) override {}
    void error(const std::string& reason) override;
    void end(const vornak_decode::file_summary&) override {}

private:
    std::string path_;
    file_output& out_;
};

// The rate as people write it: "8000", "44100", "8000.5".
std::string rate_text(double rate);

}  // namespace kivo_decode

#endif
