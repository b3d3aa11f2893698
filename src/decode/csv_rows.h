// The findings of one input as CSV rows for spreadsheets and databases: one row a finding, the
// columns of csv_columns (the header row, which a run prints once). Every cell that holds text
// is quoted by libcsv; numbers stand bare. Caller-ID text is shown as for people (bytes outside
// printable ASCII as \xNN), so that no cell holds a control character. With the line receiver
// on, the rows have columns of its own after the others (source, the span in the audio, how an
// FSK message came, the other receiver's reading); with the tool alone they are as they were.
#ifndef VORNAK_DECODE_CSV_ROWS_H
#define VORNAK_DECODE_CSV_ROWS_H

#include <string>
#include <string_view>

#include "decode/caller_id_merge.h"
#include "decode/findings.h"

namespace vornak_decode {

// The header row, newline included.
std::string csv_header(receiver_choice receivers);

// The row of a finding on a channel (from 1) of the input at path, newline included.
std::string csv_row(const std::string& path, int channel, const finding& f,
                    receiver_choice receivers);

// One quoted CSV cell, quotes inside doubled.
std::string csv_cell(std::string_view text);

}  // namespace vornak_decode

#endif
