#include "options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>

#include "events_file.h"

namespace kivo_decode {
namespace {

constexpr std::array<const char*, 7> event_names{"plug-in",  "pull-out", "line-reset", "ringing",
                                                 "off-hook", "state-3",  "ring-cancel"};

// Longer than any recording this host reads in one go (eleven days), and far from where
// seconds times frames per second could overflow.
constexpr double max_event_time = 1e6;

template <typename T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

int parse_int_option(const std::string& name, const std::string& value, int low, int high) {
    const auto number = parse_number<int>(value);
    if (!number || *number < low || *number > high) {
        throw usage_error(name + " needs a whole number from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", not '" + value + "'");
    }
    return *number;
}

}  // namespace

std::string lower_extension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

const char usage_text[] =
    "usage: kivo-decode [options] FILE...\n"
    "Decodes recordings of a phone line: caller ID, DTMF keys, and the levelled audio.\n"
    "\n"
    "  --event T:CODE   hand the tool line event CODE at T seconds (repeatable); CODE is\n"
    "                   1-7 or plug-in, pull-out, line-reset, ringing, off-hook, state-3,\n"
    "                   ring-cancel. Plug-in is always handed over before the first frame.\n"
    "  --events FILE    the events of FILE, one T:CODE a line ('#' starts a comment)\n"
    "  --out FILE       write the levelled audio of the one input (.wav, .flac or .raw)\n"
    "  --out-dir DIR    write the levelled audio of each input to DIR/NAME.wav\n"
    "  --no-agc         ask the tool not to level the audio\n"
    "  --json           one JSON object per finding (JSON Lines)\n"
    "  -j, --jobs N     decode N files at a time (default: one per core)\n"
    "  --channel N      decode channel N (from 1) of a multi-channel file\n"
    "  --raw            inputs are headerless signed 16-bit little-endian mono\n"
    "  --rate HZ        sample rate of --raw inputs (default 8000)\n"
    "  -h, --help       this text\n"
    "  --version        the program's version\n";

std::string event_name(uint32_t code) {
    if (code >= 1 && code <= event_names.size()) {
        return event_names[code - 1];
    }
    return "event " + std::to_string(code);
}

line_event parse_event(std::string_view request) {
    const auto colon = request.find(':');
    if (colon == std::string_view::npos) {
        throw usage_error("event '" + std::string(request) + "' is not TIME:CODE");
    }
    const std::string_view time_text = trim(request.substr(0, colon));
    const std::string_view code_text = trim(request.substr(colon + 1));
    const auto time = parse_number<double>(time_text);
    if (!time || !std::isfinite(*time) || *time < 0 || *time > max_event_time) {
        throw usage_error("event time '" + std::string(time_text) +
                          "' is not a number of seconds from 0 to 1000000");
    }
    uint32_t code = 0;
    if (const auto number = parse_number<uint32_t>(code_text)) {
        code = *number;
    } else {
        const auto named = std::find(event_names.begin(), event_names.end(), code_text);
        if (named == event_names.end()) {
            throw usage_error("event code '" + std::string(code_text) +
                              "' is neither a number nor one of plug-in, pull-out, line-reset, "
                              "ringing, off-hook, state-3, ring-cancel");
        }
        code = static_cast<uint32_t>(named - event_names.begin() + 1);
    }
    // The small tolerance keeps times written on the 20 ms grid (4.54) on their frame although
    // their binary value lies a hair above it.
    const auto frame = static_cast<int64_t>(std::ceil(*time * frames_per_second - 1e-6));
    return line_event{frame, code, *time};
}

std::vector<line_event> parse_event_lines(std::istream& in, const std::string& source) {
    std::vector<line_event> events;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string_view text = line;
        text = trim(text.substr(0, text.find('#')));
        if (text.empty()) {
            continue;
        }
        try {
            events.push_back(parse_event(text));
        } catch (const usage_error& e) {
            throw usage_error(source + ":" + std::to_string(number) + ": " + e.what());
        }
    }
    return events;
}

options parse_command_line(const std::vector<std::string>& args) {
    options o;
    bool rate_given = false;
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            o.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> inline_value;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inline_value = arg.substr(eq + 1);
        } else if (arg.starts_with("-j") && arg.size() > 2) {
            name = "-j";
            inline_value = arg.substr(2);
        }
        const auto value = [&]() -> std::string {
            if (inline_value) {
                return *inline_value;
            }
            if (i + 1 >= args.size()) {
                throw usage_error(name + " needs a value");
            }
            return args[++i];
        };
        const auto flag = [&]() {
            if (inline_value) {
                throw usage_error(name + " takes no value");
            }
            return true;
        };
        if (name == "-h" || name == "--help") {
            o.help = flag();
        } else if (name == "--version") {
            o.version = flag();
        } else if (name == "--event") {
            o.events.push_back(parse_event(value()));
        } else if (name == "--events") {
            const std::vector<line_event> from_file = read_events_file(value());
            o.events.insert(o.events.end(), from_file.begin(), from_file.end());
        } else if (name == "--out") {
            o.out_file = value();
        } else if (name == "--out-dir") {
            o.out_dir = value();
        } else if (name == "--no-agc") {
            o.no_agc = flag();
        } else if (name == "--json") {
            o.json = flag();
        } else if (name == "--raw") {
            o.raw = flag();
        } else if (name == "--rate") {
            o.raw_rate = parse_int_option(name, value(), 1000, 768000);
            rate_given = true;
        } else if (name == "--channel") {
            o.channel = parse_int_option(name, value(), 1, 1024);
        } else if (name == "-j" || name == "--jobs") {
            o.jobs = static_cast<unsigned>(parse_int_option(name, value(), 1, 1024));
        } else {
            throw usage_error("unknown option " + name);
        }
    }
    if (o.help || o.version) {
        return o;
    }
    if (o.inputs.empty()) {
        throw usage_error("no input files");
    }
    if (!o.out_file.empty() && !o.out_dir.empty()) {
        throw usage_error("--out and --out-dir exclude each other");
    }
    if (!o.out_file.empty() && o.inputs.size() > 1) {
        throw usage_error("--out takes the audio of one input; use --out-dir for several");
    }
    if (!o.out_file.empty()) {
        const std::string extension = lower_extension(o.out_file);
        if (extension != ".wav" && extension != ".flac" && extension != ".raw") {
            throw usage_error("--out needs a name ending in .wav, .flac or .raw, not '" +
                              o.out_file + "'");
        }
    }
    if (rate_given && !o.raw) {
        throw usage_error("--rate applies to --raw inputs only");
    }
    std::stable_sort(
        o.events.begin(), o.events.end(),
        [](const line_event& a, const line_event& b) { return a.seconds < b.seconds; });
    return o;
}

}  // namespace kivo_decode
