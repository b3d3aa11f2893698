// The call page: one self-contained HTML file that shows what happened on the lines of one
// recording, for people debugging a line or going through recordings. Per line: the spectrogram
// of the whole recording with the findings marked at their times, the line state over time, each
// caller-ID message as a table of its fields, the keys with their times, and a short audio clip
// around each finding. The page is built from the audio as it was handed to the tool and the JSON
// objects that kivo-decode prints, as they come; it stays light for long recordings (a picture
// of bounded width, clips of bounded length and total, never the whole audio). It loads nothing:
// the pictures and clips are data: URIs, and its content policy lets only its own script and
// style run. One page belongs to one thread.
#ifndef KIVO_DECODE_CALL_PAGE_CALL_PAGE_H
#define KIVO_DECODE_CALL_PAGE_CALL_PAGE_H

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "call_page/clip_cutter.h"
#include "call_page/spectrogram.h"

namespace kivo_decode {

struct page_limits {
    size_t spectrogram_columns = 2048;
    double clip_before = 0.5;   // seconds of audio before a finding
    double clip_after = 0.5;    // and after it
    double clip_longest = 4.0;  // seconds; a longer finding's clip is its start
    double clip_total = 120.0;  // seconds of clips in one page; later findings get none
    double history = 60.0;      // seconds of audio kept for findings reported late
};

class call_page {
public:
    // file: the recording's name as the page shows it; generator: "kivo-decode 0.1.0".
    call_page(std::string file, std::string generator, page_limits limits = {});
    ~call_page();
    call_page(const call_page&) = delete;
    call_page& operator=(const call_page&) = delete;

    // 8000 Hz samples of one line (numbered from 1), as they were handed to the tool.
    void add_audio(int line, std::span<const int16_t> samples);
    // A JSON object as kivo-decode prints it. Line 0 is the recording as a whole (its input,
    // notes, errors); objects with a "time" on a line are findings there.
    void add_object(int line, const nlohmann::ordered_json& object);

    // The page; the input has ended.
    std::string html();

private:
    struct line;
    line& line_for(int number);

    std::string file_;
    std::string generator_;
    page_limits limits_;
    std::map<int, std::unique_ptr<line>> lines_;
    nlohmann::ordered_json recording_;  // the objects of line 0
    double clip_seconds_left_;
};

// The line state the tool keeps, after each event from the recording's start: "idle", "ringing",
// "off hook" or "state 3", from "time" to "end". events: the event objects of one line in time
// order; seconds: the length of the line's audio.
nlohmann::ordered_json line_states(const std::vector<nlohmann::ordered_json>& events,
                                   double seconds);

}  // namespace kivo_decode

#endif
