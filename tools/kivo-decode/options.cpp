/*
 * Reads the arguments into an options struct and makes each input's decode_request from it.
 * parse_command_line works in two stages: a single pass stores every value as it is met, then the
 * rules that involve several options are checked, which has to wait because options may come in
 * any order. Within the pass, the lambdas value and flag share the loop index and the attached
 * value, so each branch takes its argument through them. Errors of the event and raw-format
 * parsers are caught and thrown again as usage_error or named_file_error, so a caller can treat
 * them as one family.
 */
#include "options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kivo_decode {

using namespace vornak_decode;

namespace {

// from_chars skips no blanks, takes no '+' and stops at the first character that does not fit.
// Comparing ptr with end therefore refuses "10s", which would otherwise pass as 10, and a number
// too big for int comes back as an error rather than wrapped. Both limits are inclusive.
int parse_int_option(const std::string& name, const std::string& value, int low, int high) {
    int number = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, error] = std::from_chars(value.data(), end, number);
    if (value.empty() || error != std::errc{} || ptr != end || number < low || number > high) {
        throw usage_error(name + " needs a whole number from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", not '" + value + "'");
    }
    return number;
}

// "wav,.FLAC,sw": in lower case, without the dots.
std::vector<std::string> parse_extensions(const std::string& list) {
    std::vector<std::string> extensions;
    // The <= gives an empty last piece its own turn: for "wav," the second round starts at 4, the
    // size of the list, cuts out "" and is refused below. An empty list is refused the same way.
    // Without a trailing comma, start ends at size + 1 and the loop stops.
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        std::string extension = list.substr(start, end - start);
        // One leading dot is dropped and no more, so "..wav" and "tar.gz" still contain a dot and
        // are refused by the next test.
        if (extension.starts_with('.')) {
            extension.erase(0, 1);
        }
        if (extension.empty() || extension.find_first_of("./") != std::string::npos) {
            throw usage_error(
                "--extensions needs extensions separated by commas (wav,flac,ul), "
                "not '" +
                list + "'");
        }
        // The parameter is unsigned char because tolower is undefined for negative values, which a
        // plain char may hold for bytes above 127.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        extensions.push_back(std::move(extension));
        start = end + 1;
    }
    return extensions;
}

}  // namespace

// Defaults quoted in this text are set elsewhere, such as the 10 s in options::mqtt_wait and the
// 8000 Hz that --raw fills in below. Nothing ties the two together, so a change to one needs a
// change to the other.
const char usage_text[] =
    "usage: kivo-decode [options] FILE|FOLDER...\n"
    "       kivo-decode [options] --device NAME [FILE|FOLDER...]\n"
    "Decodes recordings of a phone line: caller ID, DTMF keys, and the levelled audio.\n"
    "FILE '-' (or /dev/stdin) is standard input, decoded as it comes, like any pipe. A FOLDER\n"
    "is every audio file below it (see --extensions), in the order of their paths.\n"
    "\n"
    "  --device NAME    capture from the ALSA sound device NAME (default, hw:1, ...) until\n"
    "                   SIGINT or SIGTERM, at 8000 Hz mono 16-bit where it offers them\n"
    "                   (repeatable)\n"
    "  --extensions LIST  what a folder's files must end in to be decoded: wav,flac,ul,...\n"
    "                   (default: what libsndfile reads and sox's raw types; raw as well\n"
    "                   with -t raw or --raw); other files are skipped\n"
    "  -a, --decoder cid|dtmf  report the findings of that decoder (repeatable; default: all):\n"
    "                   cid, caller ID (FSK messages, their carrier and stray bytes, caller IDs\n"
    "                   sent as keys, alerting signals and their acknowledgements); dtmf, the\n"
    "                   keys one by one and as strings. Line events are always reported, and\n"
    "                   the tool always runs every stage.\n"
    "  --receiver tool|line|both  who finds caller IDs: the tool, the line receiver on the\n"
    "                   line's own audio, or both, each message reported once with its source\n"
    "                   (default both; tool gives the output of the tool alone)\n"
    "  --event T:CODE   hand the tool line event CODE at T seconds (repeatable); CODE is\n"
    "                   1-7 or plug-in, pull-out, line-reset, ringing, off-hook, state-3,\n"
    "                   ring-cancel. Plug-in is always handed over before the first frame\n"
    "                   (a plug-in given at 0 is that one)\n"
    "  --events FILE    the events of FILE, one T:CODE a line ('#' starts a comment)\n"
    "  --channel N|all  decode channel N (from 1) of a multi-channel input, or every channel\n"
    "                   as a line of its own (default: the first, with a note)\n"
    "  --out FILE       write the levelled audio of the one input (.wav, .flac or .raw)\n"
    "  --out-dir DIR    write the levelled audio of each input to DIR/NAME.wav; a folder's\n"
    "                   files to DIR/FOLDER/PATH.wav, PATH the file's own with its extension\n"
    "  --report FILE    write the call page of the one input (HTML)\n"
    "  --report-dir DIR write the call page of each input to DIR/NAME.html (for a folder's\n"
    "                   files as for --out-dir)\n"
    "  --mqtt URL       publish each finding to an MQTT broker, "
    "mqtt[s]://[USER@]HOST[:PORT]/PREFIX\n"
    "                   (the password: KIVO_MQTT_PASSWORD or --mqtt-password-file)\n"
    "  --mqtt-password-file FILE  the broker password, the first line of FILE\n"
    "  --mqtt-cafile FILE         certificates to trust for mqtts:// (default: the system's)\n"
    "  --mqtt-wait S    how long the broker has to take what is left once the input has ended\n"
    "                   (default 10 s)\n"
    "  --no-agc         ask the tool not to level the audio\n"
    "  --json           one JSON object per finding (JSON Lines)\n"
    "  --csv            one CSV row per finding, after a header row\n"
    "  -j, --jobs N     decode N files at a time (default: one per core)\n"
    "  -q, --quiet      no progress line and no summary on standard error\n"
    "  -S, --show-progress  both, even when standard error is not a terminal\n"
    "\n"
    "Headerless input, in sox's words (for every input; a file named x.sw, x.ul, ... is\n"
    "of that type without -t):\n"
    "  -t, --type TYPE      raw, or a sox raw type: ul al sb ub sw uw sl s8 u8 s16 u16 s24 u24\n"
    "                       s32 u32 f32 f64 (s1-s4, u1-u4, f4, f8); wav, flac, au, ... are\n"
    "                       read by their header\n"
    "  -r, --rate RATE      samples per second: 8000, 44100, 44.1k (raw types other than raw\n"
    "                       assume 8000)\n"
    "  -e, --encoding ENC   signed-integer, unsigned-integer, floating-point, mu-law (u-law),\n"
    "                       a-law, or a beginning of one that names it alone\n"
    "  -b, --bits N         8, 16, 24 or 32; 32 or 64 for floating-point; 8 for mu-law, a-law\n"
    "  -c, --channels N     channels in the stream (default 1)\n"
    "  -L, -B, -x           little-endian, big-endian, the machine's other byte order\n"
    "  --endian little|big|swap  the same (default: the machine's byte order)\n"
    "  --raw            shorthand for -t raw -e signed-integer -b 16 -L, at 8000 Hz unless -r\n"
    "  -h, --help       this text\n"
    "  --version        the program's version\n";

// The same options serve every input, so each request gets its own copy of the events and the raw
// words; out_path is the part that differs from one input to the next. Output format, reports and
// MQTT settings are not part of a request.
decode_request request_for(const options& o, std::string out_path) {
    // --channel all is the input's every channel.
    static_assert(all_channels == every_channel);
    decode_request request;
    request.input.raw = o.raw;
    // Passed on untranslated, which the assertion above makes possible: -1 means every channel on
    // both sides. A 0, for no choice made, goes through as well.
    request.input.channel = o.channel;
    request.events = o.events;
    request.no_agc = o.no_agc;
    request.decoders = o.decoders;
    request.receivers = o.receivers;
    request.out_path = std::move(out_path);
    return request;
}

options parse_command_line(const std::vector<std::string>& args) {
    options o;
    // Needed because mqtt_wait starts at 10: its value alone cannot tell "--mqtt-wait 10" from no
    // option at all.
    bool mqtt_wait_given = false;
    // Only noted during the pass and applied after it, so "--raw -r 16000" and "-r 16000 --raw"
    // come to the same.
    bool raw_shorthand = false;
    bool options_done = false;
    bool decoders_chosen = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is too short to be an option and so becomes an input, as does an empty
        // argument. After "--" even "-x.wav" is an input.
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            o.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        std::string name = arg;
        // Optional rather than an empty string, because "--out=" does carry a value, an empty one,
        // and must not go on to take the next argument.
        std::optional<std::string> inline_value;
        // The split is at the first '=', so a value may contain more of them: "--out=a=b.wav"
        // gives the value "a=b.wav".
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inline_value = arg.substr(eq + 1);
        } else if (!arg.starts_with("--") && arg.size() > 2 &&
                   std::string_view("jtrebca").find(arg[1]) != std::string_view::npos) {
            // The letters searched above are those of the options that take a value. Other letters
            // are not split, so "-qS" keeps its whole text as its name, matches no branch below
            // and is refused as unknown.
            name = arg.substr(0, 2);  // -j4, -r8000: sox's and getopt's attached values
            inline_value = arg.substr(2);
        }
        // Takes the next argument whatever it looks like, so "--device --json" names a device
        // "--json". Since it moves i forward, a branch must call it just once per option; a second
        // call would swallow the argument after the value.
        const auto value = [&]() -> std::string {
            if (inline_value) {
                return *inline_value;
            }
            if (i + 1 >= args.size()) {
                throw usage_error(name + " needs a value");
            }
            return args[++i];
        };
        // Returns true so that a branch can assign the result directly. Branches that need no bool
        // still call it, because it is what refuses "--json=1".
        const auto flag = [&]() {
            if (inline_value) {
                throw usage_error(name + " takes no value");
            }
            return true;
        };
        // A raw word that sox would take, as its error: the option's name first.
        const auto raw_word = [&](auto parse) {
            try {
                return parse(value());
            } catch (const raw_error& e) {
                throw usage_error(e.what());
            }
        };
        // Repeating one order is harmless, as in "-L --endian little", but "-L -B" is an error
        // rather than the last one winning.
        const auto set_order = [&](byte_order order) {
            if (o.raw.order && *o.raw.order != order) {
                throw usage_error("-L, -B, -x and --endian say different byte orders");
            }
            o.raw.order = order;
        };
        if (name == "-h" || name == "--help") {
            o.help = flag();
        } else if (name == "--version") {
            o.version = flag();
        } else if (name == "--event") {
            try {
                // Events from --event and --events gather in one vector in the order given and are
                // put in time order at the very end.
                o.events.push_back(parse_event(value()));
            } catch (const events_error& e) {
                throw usage_error(e.what());
            }
        } else if (name == "--events") {
            const std::string path = value();
            try {
                const std::vector<timed_event> from_file = read_events_file(path);
                o.events.insert(o.events.end(), from_file.begin(), from_file.end());
            } catch (const events_error& e) {
                // named_file_error is itself a usage_error, so code that wants to tell the two
                // apart has to catch it first.
                throw named_file_error(e.what());
            }
        } else if (name == "-a" || name == "--decoder") {
            const std::string which = value();
            const decoder* d = find_decoder(which);
            if (d == nullptr) {
                throw usage_error(name + " " + which + ": the decoders are " + decoder_list());
            }
            // The default is every decoder, so the first -a has to start a fresh choice before
            // adding its own. Later ones only add: "-a cid -a dtmf" reports both.
            if (!decoders_chosen) {
                o.decoders = decoder_choice();
                decoders_chosen = true;
            }
            o.decoders.add(*d);
        } else if (name == "--receiver") {
            const std::string which = value();
            const std::optional<receiver_choice> choice = find_receiver_choice(which);
            if (!choice) {
                throw usage_error("--receiver " + which +
                                  ": the receivers are tool, line and both (the default)");
            }
            o.receivers = *choice;
        } else if (name == "--device") {
            const std::string device = value();
            if (device.empty()) {
                throw usage_error("--device needs the name of a sound device (default, hw:1, ...)");
            }
            // The size before the push is the index the device is about to get: for "a.wav
            // --device hw:1" it is 1, and inputs[1] becomes "hw:1". The two lines must keep this
            // order, and inputs must not be reordered later, because list_inputs finds devices by
            // these indices.
            o.devices.push_back(o.inputs.size());
            o.inputs.push_back(device);
        } else if (name == "--extensions") {
            // A second --extensions replaces the first list instead of adding to it.
            o.extensions = parse_extensions(value());
        } else if (name == "--out") {
            o.out_file = value();
        } else if (name == "--out-dir") {
            o.out_dir = value();
        } else if (name == "--report") {
            o.report_file = value();
        } else if (name == "--report-dir") {
            o.report_dir = value();
        } else if (name == "--mqtt") {
            o.mqtt_url = value();
        } else if (name == "--mqtt-password-file") {
            o.mqtt_password_file = value();
        } else if (name == "--mqtt-cafile") {
            o.mqtt_cafile = value();
        } else if (name == "--mqtt-wait") {
            o.mqtt_wait = parse_int_option(name, value(), 0, 3600);
            mqtt_wait_given = true;
        } else if (name == "--no-agc") {
            o.no_agc = flag();
        } else if (name == "--json" || name == "--csv") {
            flag();
            const output_format format =
                name == "--json" ? output_format::json : output_format::csv;
            // text doubles as "none chosen yet", so a repeated --json passes and only a mix with
            // --csv is refused.
            if (o.format != output_format::text && o.format != format) {
                throw usage_error("--json and --csv exclude each other");
            }
            o.format = format;
        } else if (name == "--channel") {
            const std::string which = value();
            // The range starts at 1, so neither 0 (not chosen) nor -1 (all_channels) can be
            // entered as a number.
            o.channel = which == "all" ? all_channels : parse_int_option(name, which, 1, 1024);
        } else if (name == "-j" || name == "--jobs") {
            // At least 1 here, which leaves 0 to mean one per core; it also makes the cast to
            // unsigned harmless.
            o.jobs = static_cast<unsigned>(parse_int_option(name, value(), 1, 1024));
        } else if (name == "-q" || name == "--quiet") {
            o.quiet = flag();
        } else if (name == "-S" || name == "--show-progress") {
            o.show_progress = flag();
        } else if (name == "--raw") {
            raw_shorthand = flag();
        } else if (name == "-t" || name == "--type") {
            std::string type = value();
            std::transform(type.begin(), type.end(), type.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // Header types such as wav are accepted too, though they rule out -r, -e, -b, -c and
            // the byte order in the check near the end.
            if (!is_raw_type(type) && !is_header_type(type)) {
                throw usage_error("-t " + type +
                                  " is not a type kivo-decode reads (raw, ul, al, sw, s16, f32, "
                                  "...; wav, flac, au, ... read by their header)");
            }
            o.raw.type = type;
        } else if (name == "-r" || name == "--rate") {
            o.raw.rate = raw_word(parse_rate);
        } else if (name == "-e" || name == "--encoding") {
            o.raw.encoding = raw_word(parse_encoding);
        } else if (name == "-b" || name == "--bits") {
            // Only a coarse range: 12 passes here. Whether a width goes with the type and encoding
            // cannot be judged yet, since those may still follow.
            o.raw.bits = parse_int_option(name, value(), 1, 64);
        } else if (name == "-c" || name == "--channels") {
            o.raw.channels = parse_int_option(name, value(), 1, 1024);
        } else if (name == "-L") {
            flag();
            set_order(byte_order::little);
        } else if (name == "-B") {
            flag();
            set_order(byte_order::big);
        } else if (name == "-x") {
            flag();
            set_order(byte_order::swapped);
        } else if (name == "--endian") {
            const std::string order = value();
            if (order == "little") {
                set_order(byte_order::little);
            } else if (order == "big") {
                set_order(byte_order::big);
            } else if (order == "swap") {
                set_order(byte_order::swapped);
            } else {
                throw usage_error("--endian needs little, big or swap, not '" + order + "'");
            }
        } else {
            throw usage_error("unknown option " + name);
        }
    }
    // Leaves before the checks below, so "--help" works without an input. A bad option still
    // throws even beside --help, because the whole line has been parsed by now.
    if (o.help || o.version) {
        return o;
    }
    if (o.inputs.empty()) {
        throw usage_error("no input files");
    }
    if (std::count(o.inputs.begin(), o.inputs.end(), "-") > 1) {
        throw usage_error("standard input ('-') can be read once");
    }
    if (!o.out_file.empty() && !o.out_dir.empty()) {
        throw usage_error("--out and --out-dir exclude each other");
    }
    // inputs holds what was typed, so a folder counts as one here, however many files it contains.
    if (!o.out_file.empty() && o.inputs.size() > 1) {
        throw usage_error("--out takes the audio of one input; use --out-dir for several");
    }
    // Tested before the file ending, so that "-" gets the reason it cannot be used and not a
    // complaint about its missing extension.
    if (o.out_file == "-") {
        throw usage_error("--out - : standard output carries the findings; name a file");
    }
    if (!o.out_file.empty()) {
        const std::string type = type_of_name(o.out_file);
        if (type != "wav" && type != "flac" && type != "raw") {
            throw usage_error("--out needs a name ending in .wav, .flac or .raw, not '" +
                              o.out_file + "'");
        }
    }
    if (o.report_file == "-") {
        throw usage_error("--report - : standard output carries the findings; name a file");
    }
    if (!o.report_file.empty() && !o.report_dir.empty()) {
        throw usage_error("--report and --report-dir exclude each other");
    }
    if (!o.report_file.empty() && o.inputs.size() > 1) {
        throw usage_error(
            "--report takes the call page of one input; use --report-dir for several");
    }
    // These options have no effect without a broker, so giving one alone is refused instead of
    // silently ignored.
    if (o.mqtt_url.empty() &&
        (!o.mqtt_password_file.empty() || !o.mqtt_cafile.empty() || mqtt_wait_given)) {
        throw usage_error("--mqtt-password-file, --mqtt-cafile and --mqtt-wait need --mqtt");
    }
    if (raw_shorthand) {
        // Today's --raw, in sox's words; the rate and the channel count may still be given.
        if (!o.raw.type.empty() || o.raw.encoding || o.raw.bits || o.raw.order) {
            throw usage_error(
                "--raw is signed 16-bit little-endian: for another format say -t raw with -e, -b "
                "and -L, -B or -x");
        }
        // From here on --raw is the same as its long form. This must happen before the is_raw_type
        // test below, so that the filled-in words go through resolve_raw like typed ones.
        o.raw.type = "raw";
        o.raw.encoding = sample_encoding::signed_integer;
        o.raw.bits = 16;
        o.raw.order = byte_order::little;
        // A rate from -r is kept, so "--raw -r 16000" stays at 16000; only a missing one becomes
        // 8000.
        o.raw.rate = o.raw.rate.value_or(8000);
    }
    if (is_raw_type(o.raw.type)) {
        try {
            // Calling it here makes an impossible combination fail with the command line, before
            // any input is opened.
            resolve_raw(o.raw, o.raw.type);
        } catch (const raw_error& e) {
            throw usage_error(e.what());
        }
    } else if (o.raw.describe_samples()) {
        // A folder may hold files of a raw type, which the words complete.
        const bool some_raw_name = std::any_of(o.inputs.begin(), o.inputs.end(), [](auto& in) {
            // With an error code, a path that does not exist simply counts as no folder instead of
            // throwing.
            std::error_code ec;
            return is_raw_type(type_of_name(in)) || std::filesystem::is_directory(in, ec);
        });
        // With a header type the words are always refused, as in "-t wav -r 16000". With no type,
        // one input that can use them is enough: "-r 16000 a.wav x.sw" passes because of x.sw,
        // while "-r 16000 a.wav" alone does not.
        if (!o.raw.type.empty() || !some_raw_name) {
            throw usage_error(
                "-r, -e, -b, -c and the byte order describe headerless input: add -t raw (or a "
                "raw type such as -t sw), or use --raw");
        }
    }
    // Sorting waits until every source of events has been read: "--event 5:ringing --event
    // 2:off-hook" ends with the one at 2 s first.
    sort_events(o.events);
    return o;
}

}  // namespace kivo_decode
