// The call page of one input, built as the input is decoded: the audio of each line as it is
// handed to the tool, and the findings as they come, as the JSON objects that --json prints for
// them. html() gives the page once the input has ended. A report belongs to the thread that
// decodes its input.
#ifndef KIVO_DECODE_CALL_PAGE_CALL_PAGE_REPORT_H
#define KIVO_DECODE_CALL_PAGE_CALL_PAGE_REPORT_H

#include <cstdint>
#include <span>
#include <string>

#include "call_page/call_page.h"
#include "json_report.h"
#include "report.h"

namespace kivo_decode {

class call_page_report : public report {
public:
    // generator: "kivo-decode 0.1.0", for the page's foot.
    call_page_report(const std::string& path, std::string generator);

    // The 8000 Hz audio of one channel (from 1), before the tool sees it and its findings.
    void add_audio(int channel, std::span<const int16_t> samples) {
        page_.add_audio(channel, samples);
    }

    void begin(const audio_info& input) override { json_.begin(input); }
    void note(const std::string& text) override { json_.note(text); }
    void warning(const std::string& text) override { json_.warning(text); }
    void add(int channel, const finding& f) override { json_.add(channel, f); }
    void error(const std::string& reason) override { json_.error(reason); }
    void end(const file_summary& summary) override { json_.end(summary); }

    std::string html() { return page_.html(); }

private:
    call_page page_;
    json_report json_;
};

}  // namespace kivo_decode

#endif
