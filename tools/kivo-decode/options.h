// The command line of kivo-decode, and the decoding request it makes for each input.
// Parsing is strict: anything it cannot use is a usage_error whose text names the culprit.
// Options may come in any order and apply to every input; single-letter ones take their value
// attached too (-r8000, -j4), long ones after '=' (--rate=8000).
#ifndef KIVO_DECODE_OPTIONS_H
#define KIVO_DECODE_OPTIONS_H

#include <stdexcept>
#include <string>
#include <vector>

#include "decode/decoder_choice.h"
#include "decode/events_file.h"
#include "decode/raw_format.h"
#include "decode/session.h"

namespace kivo_decode {

enum class output_format { text, json, csv };

// --channel all: every channel of the input is a line of its own.
inline constexpr int all_channels = -1;

// What the command line asks for.
struct options {
    // In the order given: files, "-" for standard input, folders (every audio file under them)
    // and the sound devices of --device.
    std::vector<std::string> inputs;
    std::vector<size_t> devices;  // the places in inputs that --device gave, in order
    // What a folder's files must end in to be decoded, in lower case without the dot; empty
    // for the default (vornak_decode::audio_file_extensions).
    std::vector<std::string> extensions;
    // -a: the decoders whose findings are reported; every one unless chosen.
    vornak_decode::decoder_choice decoders = vornak_decode::decoder_choice::all();
    // --receiver: which receivers find caller IDs.
    vornak_decode::receiver_choice receivers = vornak_decode::receiver_choice::both;
    // In time order; events at one time keep the order given.
    std::vector<vornak_decode::timed_event> events;
    std::string out_file;            // levelled audio of the one input
    std::string out_dir;             // levelled audio of each input, named after it
    std::string report_file;         // the call page of the one input
    std::string report_dir;          // the call page of each input, named after it
    std::string mqtt_url;            // where findings are published; empty for nowhere
    std::string mqtt_password_file;  // the broker password's file (never the password itself)
    std::string mqtt_cafile;         // certificates to trust for mqtts://
    int mqtt_wait = 10;              // seconds the broker has, after the input, to acknowledge
    bool no_agc = false;
    output_format format = output_format::text;
    // -t and sox's words for headerless input, --raw written out in them.
    vornak_decode::raw_words raw;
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

// A file that the command line names cannot be used (the events file): the command line is
// refused as for a usage error, but the fault lies in the file, not in the options.
struct named_file_error : usage_error {
    using usage_error::usage_error;
};

// args are the arguments after the program name.
options parse_command_line(const std::vector<std::string>& args);

// What the options ask of each input; its levelled audio goes to out_path.
vornak_decode::decode_request request_for(const options& o, std::string out_path = "");

extern const char usage_text[];

}  // namespace kivo_decode

#endif
