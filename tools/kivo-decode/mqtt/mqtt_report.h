// The findings of one input published to MQTT as they come: each object of the output schema,
// as the JSON text --json prints for it, on its topic (mqtt_target::topic): a finding under its
// channel, what belongs to the input as a whole (its schema, format, notes, warnings, error,
// summary) under the input. A report belongs to the thread that decodes its input; the
// publisher is shared by all.
#ifndef KIVO_DECODE_MQTT_MQTT_REPORT_H
#define KIVO_DECODE_MQTT_MQTT_REPORT_H

#include <string>

#include "decode/finding_objects.h"
#include "mqtt/mqtt_publisher.h"
#include "mqtt/mqtt_target.h"

namespace kivo_decode {

class mqtt_report final : public vornak_decode::object_report {
public:
    // The publisher and the target must outlive the report.
    mqtt_report(const std::string& path, vornak_decode::receiver_choice receivers,
                mqtt_publisher& publisher, const mqtt_target& target)
        : object_report(path, receivers), path_(path), publisher_(publisher), target_(target) {}

private:
    void object(int channel, const std::string& type,
                const vornak_decode::json_object& object) override {
        std::string payload = vornak_decode::json_line(object);
        payload.pop_back();  // the newline that ends a JSON Lines line
        publisher_.publish(target_.topic(path_, channel, type), std::move(payload));
    }

    std::string path_;
    mqtt_publisher& publisher_;
    const mqtt_target& target_;
};

}  // namespace kivo_decode

#endif
