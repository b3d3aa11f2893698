// One report that hands every call on to several, in the order given: what is printed first,
// then the outputs that take the same findings as they come (the call page, MQTT). It owns
// none of them.
#ifndef KIVO_DECODE_REPORT_FAN_OUT_H
#define KIVO_DECODE_REPORT_FAN_OUT_H

#include <vector>

#include "report.h"

namespace kivo_decode {

class report_fan_out : public report {
public:
    explicit report_fan_out(std::vector<report*> to) : to_(std::move(to)) {}

    void begin(const audio_info& input) override {
        for (report* r : to_) {
            r->begin(input);
        }
    }
    void note(const std::string& text) override {
        for (report* r : to_) {
            r->note(text);
        }
    }
    void warning(const std::string& text) override {
        for (report* r : to_) {
            r->warning(text);
        }
    }
    void add(int channel, const finding& f) override {
        for (report* r : to_) {
            r->add(channel, f);
        }
    }
    void error(const std::string& reason) override {
        for (report* r : to_) {
            r->error(reason);
        }
    }
    void end(const file_summary& summary) override {
        for (report* r : to_) {
            r->end(summary);
        }
    }

private:
    std::vector<report*> to_;
};

}  // namespace kivo_decode

#endif
