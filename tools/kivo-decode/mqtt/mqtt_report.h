// The findings of one input published to MQTT as they come: each object that --json prints for
// it, as that JSON text, on its topic (mqtt_target::topic): a finding under its channel, what
// belongs to the input as a whole (its schema, format, notes, warnings, error, summary) under the
// input. A report belongs to the thread that decodes its input; the publisher is shared by all.
#ifndef KIVO_DECODE_MQTT_MQTT_REPORT_H
#define KIVO_DECODE_MQTT_MQTT_REPORT_H

#include <string>

#include "json_report.h"
#include "mqtt/mqtt_publisher.h"
#include "mqtt/mqtt_target.h"
#include "report.h"

namespace kivo_decode {

class mqtt_report : public report {
public:
    // The publisher and the target must outlive the report.
    mqtt_report(const std::string& path, mqtt_publisher& publisher, const mqtt_target& target);

    void begin(const audio_info& input) override { json_.begin(input); }
    void note(const std::string& text) override { json_.note(text); }
    void warning(const std::string& text) override { json_.warning(text); }
    void add(int channel, const finding& f) override { json_.add(channel, f); }
    void error(const std::string& reason) override { json_.error(reason); }
    void end(const file_summary& summary) override { json_.end(summary); }

private:
    json_report json_;
};

}  // namespace kivo_decode

#endif
