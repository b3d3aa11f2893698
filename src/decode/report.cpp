#include "decode/report.h"

namespace vornak_decode {

void report::audio(int, std::span<const int16_t>) {}

void report_fan_out::begin(const audio_info& input) {
    for (report* r : to_) {
        r->begin(input);
    }
}

void report_fan_out::note(const std::string& text) {
    for (report* r : to_) {
        r->note(text);
    }
}

void report_fan_out::warning(const std::string& text) {
    for (report* r : to_) {
        r->warning(text);
    }
}

void report_fan_out::audio(int channel, std::span<const int16_t> samples) {
    for (report* r : to_) {
        r->audio(channel, samples);
    }
}

void report_fan_out::add(int channel, const finding& f) {
    for (report* r : to_) {
        r->add(channel, f);
    }
}

void report_fan_out::error(const std::string& reason) {
    for (report* r : to_) {
        r->error(reason);
    }
}

void report_fan_out::end(const file_summary& summary) {
    for (report* r : to_) {
        r->end(summary);
    }
}

}  // namespace vornak_decode
