// The timeline of one input for people: a heading with the input's format, then one line per
// finding with its time in seconds (and its channel, when several are decoded), caller-ID
// messages with a line per field and, with the line receiver on, lines that say which receiver
// found them, where they lie on the line and how they came. Errors and warnings are the
// caller's, on standard error.
#ifndef KIVO_DECODE_TEXT_REPORT_H
#define KIVO_DECODE_TEXT_REPORT_H

#include <string>

#include "console.h"
#include "decode/report.h"

namespace kivo_decode {

class text_report final : public vornak_decode::report {
public:
    text_report(std::string path, file_output& out) : path_(std::move(path)), out_(out) {}

    void begin(const vornak_decode::audio_info& input) override;
    void note(const std::string& text) override;
    void warning(const std::string&) override {}
    void add(int channel, const vornak_decode::finding& f) override;
    void error(const std::string&) override {}
    void end(const vornak_decode::file_summary&) override {}

private:
    std::string path_;
    file_output& out_;
    bool channel_column_ = false;
};

}  // namespace kivo_decode

#endif
