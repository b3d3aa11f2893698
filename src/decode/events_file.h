// Line events at given times, as a recording's host would have handed them to the tool: their
// text ("4.5:5", "4.5:off-hook"; one a line in an events file) and the file itself. Only a
// regular file of at most events_file_limit bytes is read; a folder, a device or a FIFO is
// refused without being read or waited on, a bigger file after reading no more than the limit.
// Every refusal is an events_error whose text names the culprit (the file, FILE:LINE, the word)
// and, where the system refused, its reason.
#ifndef VORNAK_DECODE_EVENTS_FILE_H
#define VORNAK_DECODE_EVENTS_FILE_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornak_decode {

inline constexpr int frames_per_second = 50;  // 20 ms frames of 160 samples at 8000 Hz

// An event code (1-7 as the tool takes them, or any other, which the tool ignores) at a time.
struct timed_event {
    // The event reaches the tool before this frame: the first frame that starts at or after the
    // time given.
    int64_t frame;
    uint32_t code;
    double seconds;  // the time given
    bool operator==(const timed_event&) const = default;
};

struct events_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Some fifty thousand events, far more than any recording has.
inline constexpr size_t events_file_limit = size_t{1} << 20;

// "4.5:5" or "4.5:off-hook": the time in seconds, a colon, the event code or its name.
timed_event parse_event(std::string_view request);

// A time and a code as a caller has them already; events_error for a time outside 0 to 1000000
// seconds.
timed_event event_at(double seconds, uint32_t code);

// An event code written as a number or as its name ("off-hook").
uint32_t parse_event_code(std::string_view text);

// One event a line as for parse_event; blank lines and text after '#' are ignored. source names
// the input in error messages ("FILE:LINE: ...").
std::vector<timed_event> parse_event_lines(std::istream& in, const std::string& source);

std::vector<timed_event> read_events_file(const std::string& path);

// Events as the tool is handed them: by time, events at one time in the order given.
void sort_events(std::vector<timed_event>& events);

// "plug-in", "ringing", ...; "event N" for codes the tool ignores.
std::string event_name(uint32_t code);

}  // namespace vornak_decode

#endif
