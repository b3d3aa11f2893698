// The file of --events: line events one "T:CODE" a line, as parse_event_lines reads them. Only a
// regular file of at most events_file_limit bytes is read; a folder, a device or a FIFO is
// refused without being read or waited on, a bigger file after reading no more than the limit.
// Every refusal is a usage_error that names the file and the reason.
#ifndef KIVO_DECODE_EVENTS_FILE_H
#define KIVO_DECODE_EVENTS_FILE_H

#include <cstddef>
#include <string>
#include <vector>

#include "options.h"

namespace kivo_decode {

// Some fifty thousand events, far more than any recording has.
inline constexpr size_t events_file_limit = size_t{1} << 20;

std::vector<line_event> read_events_file(const std::string& path);

}  // namespace kivo_decode

#endif
