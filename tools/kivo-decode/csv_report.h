// The findings of one input as CSV rows for spreadsheets and databases: one row a finding, the
// columns of csv_columns (the header row, which a run prints once). Every cell that holds text
// is quoted by libcsv; numbers stand bare. Caller-ID text is shown as for people (bytes outside
// printable ASCII as \xNN), so that no cell holds a control character. Notes, warnings and
// errors go to standard error (the caller writes the last two).
#ifndef KIVO_DECODE_CSV_REPORT_H
#define KIVO_DECODE_CSV_REPORT_H

#include <string>
#include <string_view>

#include "report.h"

namespace kivo_decode {

extern const char csv_columns[];

class csv_report : public report {
public:
    csv_report(std::string path, file_output& out) : path_(std::move(path)), out_(out) {}

    void begin(const audio_info&) override {}
    void note(const std::string& text) override;
    void warning(const std::string&) override {}
    void add(int channel, const finding& f) override;
    void error(const std::string&) override {}
    void end(const file_summary&) override {}

private:
    std::string path_;
    file_output& out_;
};

// One quoted CSV cell, quotes inside doubled.
std::string csv_cell(std::string_view text);

}  // namespace kivo_decode

#endif
