// Decoding one input as a host does it: one tool with its own recorder per decoded channel,
// plug-in before the first frame, then 20 ms frames with the line events (the same for every
// channel) handed over between them at their times, the levelled frames written out if asked.
// Findings go to the report as soon as they are known. A stop signal ends the input after the
// current frame: what was found is printed and the levelled audio closed with a valid header.
// Any number of sessions may run at once on separate threads; each uses only its own tools.
#ifndef KIVO_DECODE_DECODE_SESSION_H
#define KIVO_DECODE_DECODE_SESSION_H

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "audio_input.h"
#include "options.h"
#include "progress.h"
#include "report.h"

namespace kivo_decode {

struct decode_request {
    input_request input;
    std::vector<line_event> events;  // in time order
    bool no_agc = false;
    std::string out_path;  // where the levelled audio goes; empty for nowhere
    // Sees the 8000 Hz audio of each decoded channel (from 1) as it is handed to the tool, before
    // the tool levels it or reports what it finds in it; may be empty.
    std::function<void(int channel, std::span<const int16_t> samples)> on_audio;
};

// What the command line's options ask of each input; its levelled audio goes to out_path.
decode_request request_for(const options& o, std::string out_path = "");

// Never throws: whatever stops the input is reported (and written to standard error) with the
// findings up to that point. Returns false when the input could not be decoded to its end.
// meter may be null.
bool decode_input(const std::string& path, const decode_request& request, report& rep,
                  file_output& out, progress* meter);

}  // namespace kivo_decode

#endif
