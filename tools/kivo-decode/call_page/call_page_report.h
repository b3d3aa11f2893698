// The call page of one input, built as the input is decoded: the audio of each line as it is
// handed to the tool, and the findings as they come, as the objects of the output schema.
// html() gives the page once the input has ended. A report belongs to the thread that decodes
// its input.
#ifndef KIVO_DECODE_CALL_PAGE_CALL_PAGE_REPORT_H
#define KIVO_DECODE_CALL_PAGE_CALL_PAGE_REPORT_H

#include <cstdint>
#include <span>
#include <string>

#include "call_page/call_page.h"
#include "decode/finding_objects.h"

namespace kivo_decode {

class call_page_report final : public vornak_decode::object_report {
public:
    // generator: "kivo-decode 0.1.0", for the page's foot.
    call_page_report(const std::string& path, vornak_decode::receiver_choice receivers,
                     std::string generator)
        : object_report(path, receivers), page_(path, std::move(generator)) {}

    void audio(int channel, std::span<const int16_t> samples) override {
        page_.add_audio(channel, samples);
    }

    std::string html() { return page_.html(); }

private:
    // What has no channel belongs to the recording as a whole: line 0.
    void object(int channel, const std::string&,
                const vornak_decode::json_object& object) override {
        page_.add_object(channel, object);
    }

    call_page page_;
};

}  // namespace kivo_decode

#endif
