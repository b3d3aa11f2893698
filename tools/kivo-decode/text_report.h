// The timeline of one recording for people: a heading with the file's format, then one line
// per finding with its time in seconds, caller-ID messages with a line per field.
#ifndef KIVO_DECODE_TEXT_REPORT_H
#define KIVO_DECODE_TEXT_REPORT_H

#include <string>

#include "findings.h"

namespace kivo_decode {

// What goes to standard output; empty when the file could not be opened.
std::string text_report(const file_report& report);

// "kivo-decode: FILE: reason" for standard error; empty when the file was decoded.
std::string error_line(const file_report& report);

}  // namespace kivo_decode

#endif
