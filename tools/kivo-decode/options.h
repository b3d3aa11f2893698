// The command line of kivo-decode, and the line events it hands the tool at given times.
// Parsing is strict: anything it cannot use is a usage_error whose text names the culprit.
// Options may come in any order and apply to every input; single-letter ones take their value
// attached too (-r8000, -j4), long ones after '=' (--rate=8000).
#ifndef KIVO_DECODE_OPTIONS_H
#define KIVO_DECODE_OPTIONS_H

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "raw_format.h"

namespace kivo_decode {

inline constexpr int frames_per_second = 50;  // 20 ms frames of 160 samples at 8000 Hz

struct line_event {
    // The event reaches the tool before this frame: the first frame that starts at or after the
    // time given.
    int64_t frame;
    uint32_t code;
    double seconds;  // the time given
    bool operator==(const line_event&) const = default;
};

enum class output_format { text, json, csv };

// --channel all: every channel of the input is a line of its own.
inline constexpr int all_channels = -1;

// What the command line asks for.
struct options {
    std::vector<std::string> inputs;  // "-" is standard input
    std::vector<line_event> events;   // in time order; events at one time keep the order given
    std::string out_file;             // levelled audio of the one input
    std::string out_dir;              // levelled audio of each input, named after it
    std::string report_file;          // the call page of the one input
    std::string report_dir;           // the call page of each input, named after it
    std::string mqtt_url;             // where findings are published; empty for nowhere
    std::string mqtt_password_file;   // the broker password's file (never the password itself)
    std::string mqtt_cafile;          // certificates to trust for mqtts://
    int mqtt_wait = 10;               // seconds the broker has, after the input, to acknowledge
    bool no_agc = false;
    output_format format = output_format::text;
    // -t and sox's words for headerless input, --raw written out in them.
    raw_words raw;
    int channel = 0;             // channel to decode, from 1, or all_channels; 0 when not chosen
    unsigned jobs = 0;           // files decoded at a time; 0 for one per core
    bool quiet = false;          // -q: no progress line, no summary
    bool show_progress = false;  // -S: both even when standard error is not a terminal
    bool help = false;
    bool version = false;
};

struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// args are the arguments after the program name.
options parse_command_line(const std::vector<std::string>& args);

// "4.5:5" or "4.5:off-hook": the time in seconds, a colon, the event code or its name.
line_event parse_event(std::string_view request);

// One event a line as for parse_event; blank lines and text after '#' are ignored. source names
// the input in error messages ("FILE:LINE: ...").
std::vector<line_event> parse_event_lines(std::istream& in, const std::string& source);

// "plug-in", "ringing", ...; "event N" for codes the tool ignores.
std::string event_name(uint32_t code);

// ".wav" for "Call.WAV": the extension of a file name, in lower case.
std::string lower_extension(const std::string& path);

extern const char usage_text[];

}  // namespace kivo_decode

#endif
