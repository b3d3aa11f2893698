// The findings of one recording for scripts: JSON Lines, one object per finding, each with
// "file" and "type" first. Types: input, note, event, carrier, key, keys, caller_id, stray,
// error. Times are seconds from the start of the recording.
#ifndef KIVO_DECODE_JSON_REPORT_H
#define KIVO_DECODE_JSON_REPORT_H

#include <string>

#include "findings.h"

namespace kivo_decode {

std::string json_report(const file_report& report);

}  // namespace kivo_decode

#endif
