// Decoding one recording as a host does it: one tool with its own recorder, plug-in before the
// first frame, then 20 ms frames with the line events handed over between them at their times,
// the levelled frames written out if asked. Any number of sessions may run at once on separate
// threads; each uses only its own tool.
#ifndef KIVO_DECODE_DECODE_SESSION_H
#define KIVO_DECODE_DECODE_SESSION_H

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "audio_input.h"
#include "findings.h"
#include "options.h"

namespace kivo_decode {

struct decode_settings {
    input_settings input;
    std::vector<line_event> events;  // in time order
    bool no_agc = false;
    std::string out_path;  // where the levelled audio goes; empty for nowhere
    // Sees the audio of every frame as it is handed to the tool, before levelling; may be empty.
    std::function<void(std::span<const int16_t>)> on_audio;
};

// Never throws: whatever stops the file is in the report's error, with the findings up to
// that point.
file_report decode_file(const std::string& path, const decode_settings& settings);

}  // namespace kivo_decode

#endif
