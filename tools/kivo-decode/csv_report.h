// The findings of one input as CSV rows (--csv, decode/csv_rows.h); notes, warnings and errors
// go to standard error (the last two by error_report).
#ifndef KIVO_DECODE_CSV_REPORT_H
#define KIVO_DECODE_CSV_REPORT_H

#include <string>

#include "console.h"
#include "decode/csv_rows.h"
#include "decode/report.h"

namespace kivo_decode {

class csv_report final : public vornak_decode::report {
public:
    csv_report(std::string path, vornak_decode::receiver_choice receivers, file_output& out)
        : path_(std::move(path)), receivers_(receivers), out_(out) {}

    void begin(const vornak_decode::audio_info&) override {}
    void note(const std::string& text) override {
        out_.err("kivo-decode: " + path_ + ": note: " + text + "\n");
    }
    void warning(const std::string&) override {}
    void add(int channel, const vornak_decode::finding& f) override {
        out_.out(vornak_decode::csv_row(path_, channel, f, receivers_));
    }
    void error(const std::string&) override {}
    void end(const vornak_decode::file_summary&) override {}

private:
    std::string path_;
    vornak_decode::receiver_choice receivers_;
    file_output& out_;
};

}  // namespace kivo_decode

#endif
